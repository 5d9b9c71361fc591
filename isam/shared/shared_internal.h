// What the files of the multi-user layer (shared_*.cc) share among
// themselves.  Not for callers of the engine.
#pragma once
#include <cstdint>

#include "isam/fileset.h"
#include "isam/shared/shared_state.h"

namespace isam {

// The unit's steps the hooks run (isam/shared/unit.cc).
// A changing operation starts: false (10005) in a unit taken back; on a
// journaled set outside a caller's unit the operation's own unit begins.
bool UnitOperationBegin(FileSetRec& fs);
// The operation ends: its own unit is committed (or taken back); in a
// caller's unit a failure takes the whole unit back.  rolledBack: the
// operation's number for "failed and taken back" (10001..10004, 0: keep the
// error).
void UnitOperationEnd(FileSetRec& fs, uint16_t rolledBack);
// Takes back an open unit (the exit chain, a close).  False when the
// replay failed: the set is then closed to changes and keeps its journal.
bool UnitTakeBack(FileSetRec& fs);

}  // namespace isam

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
