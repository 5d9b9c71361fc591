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
//   * The unit hooks (isam/shared/unit.h): OperationBegin and OperationEnd
//     bracket every changing operation (InsertRecord, WriteRecord,
//     RemoveRecord, InsertKey, RemoveKey) on every set: on a journaled set
//     outside a caller's unit they begin and commit (or take back) the
//     operation's own unit; in a caller's unit a failure takes the whole
//     unit back.  OperationBegin false: the caller's unit was taken back
//     already (10005), the operation changes nothing.  OperationEnd's
//     rolledBack is the operation's number for "failed and taken back"
//     (10001..10004), set when the operation's own changes were undone.
//   * The journal hooks run only while a unit is open on the set:
//       JournalHeader before header k (0 = data) changes for the first time
//         in the unit, with the header as it was before and the link value
//         (-2, or the first-free value after a free slot was taken), and
//         again for each later slot taken off the header's chain;
//       JournalPage before a cached page changes for the first time in the
//         unit; pages that were just allocated are not journaled;
//       JournalFlush before any write of the unit to the data or index
//         file: the entries gathered so far go to the dialog file in one
//         write (a unit kept in memory writes nothing).
//   * TakeBackUnit takes an open unit back when its set is closed.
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
  virtual bool OperationBegin(FileSetRec& fs) = 0;
  virtual void OperationEnd(FileSetRec& fs, uint16_t rolledBack) = 0;
  virtual void TakeBackUnit(FileSetRec& fs) = 0;
  virtual Status CloseShared(FileSet& fs) = 0;
  virtual void UnlockAll() = 0;
};

// Before a write to the data or index file of a set with a unit open.
inline bool FlushJournal(FileSetRec& fs) {
  MultiUser* mu = Engine().multiUser;
  return !fs.unit || mu == nullptr || mu->JournalFlush(fs);
}

}  // namespace isam
