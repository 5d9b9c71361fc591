// A unit: several changing operations on one file set that reach its files
// as one.  A record and all its keys, a record's removal with its keys, a
// record rewritten with its key moves: begun, worked through with the
// ordinary record and key operations, then committed; after a failure, a
// stop of the program or a kill at any point the set holds either every
// change of the unit or none of them.
//
//   LockFileSet(fs);                 // a shared set: the write lock first
//   BeginUnit(fs);
//   InsertRecord(fs, n, record);     // each checked as usual (its Status)
//   InsertKey(fs, 1, n, phoneKey);
//   InsertKey(fs, 2, n, nameKey);
//   CommitUnit(fs);                  // Ok: the whole unit is on file
//
// Ownership.  A unit belongs to its file set; at most one is open on a set,
// and the program that began it ends it with CommitUnit or AbortUnit (the
// Unit class below does that on every path).  Other file sets are not part
// of it: a change that spans several sets needs its own record of intent.
// On a shared set the write lock must be held when the unit begins and
// stays held until it ends: UnlockFileSet and ReadLockFileSet refuse while
// a unit is open (10105), and the engine's exit procedure, which releases
// every lock, takes an open unit back first.
//
// What the operations do inside a unit.  InsertRecord, WriteRecord,
// RemoveRecord, InsertKey and RemoveKey check their arguments and the lock
// and change the set in memory as they always do; reads (ReadRecord,
// FindExact, KeyPresent, StepNext, ...) see the unit's changes.  Nothing
// reaches the data or index file before the old image of what it replaces
// is in the set's journal, and the record bytes themselves are written only
// by CommitUnit, after the index pages and the headers.
//
// Failure.  When a changing operation of the unit fails, for whatever
// reason (its arguments included), the whole unit is taken back at once:
// the set is as before BeginUnit.  Reads that find nothing (FindExact,
// KeyPresent) are no failure of the unit.  The failing operation
// reports its own error as it does outside a unit (10230 for a key that is
// there already, 10003 for an InsertKey whose own changes were taken back,
// ...); every later changing operation and CommitUnit then fail with 10005
// without touching the set, until the unit is ended.  A CommitUnit that
// cannot write the unit takes it back and fails with 10005.  Should even
// taking it back fail (the files cannot be written at all), the set is
// closed to further changes, its journal stays in the dialog file and the
// next station that opens the set finishes taking the unit back; the error
// is then the one met.
//
// Replay.  The next station that opens or reads a set that a stopped
// program left inside a unit replays the journal in the dialog file
// (isam/shared/journal.h): every index page, every header and every record the
// unit changed goes back to its image from before the unit.  A committed
// unit leaves no journal and is never undone.
//
// Where the unit is kept.  On a set with a dialog file (opened shared or
// journaled, also without network) the unit's journal goes to the dialog
// file, so a kill is survived as above, whether the set was opened
// journaled or not; the modified mark is then never set by the unit.  On a
// single-user set (OpenFileSet, CreateFileSet, OpenFileSetRecovering) the
// journal is kept in memory: a failure or AbortUnit takes the unit back,
// while against a kill the set's modified mark guards it as any other
// change of a single-user set.
//
// Status: every operation here returns its Status:
//   10080  not an open file set
//   10105  BeginUnit while a unit is open on the set; CommitUnit or
//          AbortUnit without one; UnlockFileSet or ReadLockFileSet with one
//   10106  BeginUnit on a shared set without its write lock
//   10140  BeginUnit on a set that takes no more changes (read-only, or
//          closed to changes after a failure)
//   10005  the unit was taken back (class 3, like 10001..10004)
#pragma once
#include "isam/engine.h"

namespace isam {

Status BeginUnit(FileSet fs);
Status CommitUnit(FileSet fs);
// Takes back everything the unit changed; the set is as before BeginUnit.
Status AbortUnit(FileSet fs);
bool UnitOpen(FileSet fs);

// BeginUnit on construction, AbortUnit on destruction unless the unit was
// ended first.  Began(): BeginUnit's status, Ok when the unit began.
class Unit {
 public:
  explicit Unit(FileSet fs);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  Status Began() const { return began_; }
  // CommitUnit: Ok when the unit is on file.  The unit is ended either way.
  // A unit that did not begin: Began()'s status; one ended already: 10105.
  Status Commit();
  // After a step of the unit failed with `failed`: takes the unit back and
  // ends it.  `failed`, or taking back's own status when that fails too
  // (then the set takes no more changes, as the unit's comment above says).
  Status TakeBack(Status failed);

 private:
  Status Abort();

  FileSet fs_;
  Status began_;
  bool open_ = false;
};

}  // namespace isam
