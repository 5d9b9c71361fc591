// Where the multi-user layer (dialog file, locks, before-image journal) plugs
// into the single-user core.  The core calls these hooks only when
// Engine().multiUser is installed, and then only for the file sets they
// concern:
//
//   * Enter/Leave bracket every record and key operation on a set with
//     fs.net != nullptr: Enter checks the lock (or takes a transient read
//     lock, with its refresh) and may refuse with EngineError set; Leave
//     releases a transient lock and renumbers a DOS error (10140) into the
//     operation's multi-user number.  Leave is called after every Enter that
//     returned true, whatever the outcome.
//   * The journal hooks run only for fs.journaled sets, inside InsertRecord,
//     RemoveRecord, InsertKey and RemoveKey:
//       JournalHeader before header k (0 = data) changes for the first time
//         in the operation, with the header as it was before and the link
//         value (-2, or the first-free value after a free slot was taken);
//       JournalPage before a cached page changes for the first time in the
//         operation (PageBuf::journaled is then set by the core); pages that
//         were just allocated are not journaled;
//       JournalFlush before any write of the operation to the data or
//         index file: the entries gathered so far go to the dialog file in
//         one write;
//       JournalCommit once the entries of an operation are gathered, before
//         any changed page or record reaches the disk: flushes them
//         (single-user: and commits the dialog file);
//       JournalEnd after the operation: with EngineOK true it writes the
//         changed headers and pages and empties the journal; with EngineOK
//         false it replays the journal and, when that succeeds, sets
//         EngineError to rolledBack (10001..10004).
//   * CloseShared closes a set with fs.net != nullptr for CloseAllFileSets;
//     UnlockAll releases every lock for the exit procedure.
#pragma once
#include <cstdint>

#include "isam/fileset.h"

namespace isam {

struct PageBuf;  // isam/page_cache.h

// The operations the multi-user layer checks; each maps to its lock rule and
// error numbers there.
enum class Op : uint8_t {
  InsertRecord, WriteRecord, RemoveRecord, ReadRecord,
  InsertKey, RemoveKey, FindExact, FindAtLeast, FindAfter, FindBefore,
  KeyPresent, StepNext, StepPrev, FindKeyRef, KeyCount,
  ResetCursor, EstimateKeyPosition, KeyAtEstimate,
};

class MultiUser {
 public:
  virtual ~MultiUser() = default;
  virtual bool Enter(FileSetRec& fs, Op op) = 0;
  virtual void Leave(FileSetRec& fs, Op op) = 0;
  virtual bool JournalHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link) = 0;
  virtual bool JournalPage(FileSetRec& fs, const PageBuf& before) = 0;
  virtual bool JournalFlush(FileSetRec& fs) = 0;
  virtual bool JournalCommit(FileSetRec& fs) = 0;
  virtual void JournalEnd(FileSetRec& fs, uint16_t rolledBack) = 0;
  virtual void CloseShared(FileSet& fs) = 0;
  virtual void UnlockAll() = 0;
};

// Before a write to the data or index file of a journaled set.
inline bool FlushJournal(FileSetRec& fs) {
  MultiUser* mu = Engine().multiUser;
  return !fs.journaled || mu == nullptr || mu->JournalFlush(fs);
}

}  // namespace isam
