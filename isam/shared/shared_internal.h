// What the files of the multi-user layer (shared_*.cc) share among
// themselves.  Not for callers of the engine.
#pragma once
#include "isam/fileset.h"
#include "isam/shared/shared_state.h"

namespace isam::shared {

// Refresh before reading (ns.writeLocked false: takes the own slot and keeps
// it locked on success) or when taking the write lock (held).  A pending
// journal is repaired on the way.  False after Fail().
bool Refresh(FileSetRec& fs, bool inLockFileSet);

// Unlock step 1 without the release: writes the set's pages and headers and
// publishes what changed.  The write lock stays held.
bool WriteAndPublish(FileSetRec& fs);

// Pushes to the server what was written to the set's files since the last
// push (remote drives only, io.h); false after Fail(10150).
bool PushWrites(FileSetRec& fs);

// Pushes the set's writes (PushWrites), then unlocks slot area and writer;
// false when the push failed (10150) or either unlock did (10340).
bool ReleaseWriteLock(FileSetRec& fs);

// Gives up a reader's own slot, after pushing the dialog file's writes (the
// own slot zeroed by a refresh).  False when either failed; the status is
// left to the caller.
bool UnlockReader(FileSetRec& fs);

// Publishes all-ones (every station rereads everything).
bool PublishAll(FileSetRec& fs);

// Stops every further write to a set whose change could not be finished or
// taken back: its cached pages are dropped, later changes fail, its unlock
// and close write nothing.  keepJournal: the dialog file holds a journal
// that must stay for the next station to replay, so the unlock does not
// publish over it either.
void Abandon(FileSetRec& fs, bool keepJournal);

}  // namespace isam::shared
