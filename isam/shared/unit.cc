// Units (isam/shared/unit.h): opening one, staging its record bytes, committing it
// (journal, then pages and headers, then records, then the journal cut) and
// taking it back (replay of its journal).
#include "isam/shared/unit.h"

#include <memory>
#include <new>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/headers.h"
#include "isam/io.h"
#include "isam/shared/dialog.h"
#include "isam/shared/journal.h"
#include "isam/shared/net.h"
#include "isam/page_cache.h"
#include "isam/shared/shared.h"
#include "isam/shared/shared_internal.h"
#include "isam/shared/shared_state.h"
#include "isam/unit_state.h"
#include "platform/process.h"

namespace isam {
namespace {

bool Usable(FileSet fs) { return IsOpenFileSet(fs) || Fail(err::kNotOpen); }

bool OpenUnit(FileSetRec& fs, bool callers) {
  std::unique_ptr<UnitState> u(new (std::nothrow) UnitState);
  if (!u) return Fail(err::kOpenNoMemory);
  u->callers = callers;
  u->journalEnd = kMarkerOffset;  // the journal's first byte in the dialog file
  u->durable = fs.net != nullptr;
  u->start.assign(&fs.D(0), &fs.D(0) + fs.keyCount + 1);
  for (int k = 0; k <= fs.keyCount; ++k) fs.D(k).headerJournaled = false;
  fs.unit.reset(u.release());
  return true;
}

void EndUnit(FileSetRec& fs) {
  for (int k = 0; k <= fs.keyCount; ++k) fs.D(k).headerJournaled = false;
  fs.unit.reset();
}

// Everything the set changed before the unit reaches the disk, so that
// taking the unit back (which drops the set's cached pages and, on a shared
// set, rereads its headers) keeps it.  Nothing to do on a journaled set.
bool WriteSetState(FileSetRec& fs) {
  for (int k = 0; k <= fs.keyCount; ++k) {
    if (fs.D(k).headerDirty) fs.D(k).changedThisLock = true;
  }
  if (!cache::Flush(fs) || !WriteDirtyKeyHeaders(fs)) return false;
  return !fs.D(0).headerDirty || WriteDataHeader(fs, MarkToKeep(fs));
}

// Which staged records WriteStaged writes: those that lie past `end` (new
// slots, which may make the data file longer), the others, or all.
enum class Staged { kPastEnd, kWithin, kAll };

bool WriteStaged(FileSetRec& fs, Staged which = Staged::kAll, int64_t end = 0) {
  const int64_t len = fs.D(0).size;
  for (const auto& [n, bytes] : fs.unit->staged) {
    const bool pastEnd = n * len >= end;
    if (which == Staged::kPastEnd && !pastEnd) continue;
    if (which == Staged::kWithin && pastEnd) continue;
    if (!cache::WriteData(fs, n * len, bytes.data(), static_cast<uint32_t>(bytes.size())))
      return false;
  }
  return true;
}

// The commit: on a set with a dialog file the journal (with the record
// images) is whole in the dialog file before anything else is written, the
// record bytes of slots within the file go last, and the cut of the journal
// ends the unit (without network each of the three steps is flushed to the
// disk before the next begins, the cut before the commit returns); a unit
// kept in memory only writes its records (through the cache, as the set's
// other changes).  Records in new slots past the data
// file's end are written before the data header that counts them: an open
// checks that no record lies past the end before it replays anything, so a
// stop between the two must never leave the header ahead of the file (the
// slots hold nothing before the unit, so a replay that restores the old
// header leaves them as bytes past the last record, as they were).  False
// after Fail(): the caller takes the unit back.
bool Commit(FileSetRec& fs) {
  UnitState& u = *fs.unit;
  if (!u.changed) {
    EndUnit(fs);
    return true;
  }
  if (u.durable) {
    for (int k = 0; k <= fs.keyCount; ++k) {
      if (fs.D(k).headerDirty) fs.D(k).changedThisLock = true;
    }
    // A journal never starts with the end tag, which would read as the
    // clean marker: a unit that only rewrote records journals the data
    // header (unchanged) first.
    if (!u.images.empty() && !u.journalHasEntries && u.pending.empty() &&
        !JournalAppendHeader(fs, 0, fs.D(0), kJournalNoLinkValue))
      return false;
    if (!JournalFlushFinal(fs)) return false;
    if (!NetworkOn() && !IoCommit(fs.dialog, false)) return false;
    if (!cache::Flush(fs) || !WriteDirtyKeyHeaders(fs)) return false;
    // The records the data file held when the unit began end the part of
    // it that is surely there: slots past them go out before the header.
    const int64_t end = (static_cast<int64_t>(u.start[0].allocated) + 1) * fs.D(0).size;
    if (!WriteStaged(fs, Staged::kPastEnd, end)) return false;
    if (fs.D(0).headerDirty && !WriteDataHeader(fs, MarkToKeep(fs))) return false;
    if (!WriteStaged(fs, Staged::kWithin, end)) return false;
    if (!NetworkOn()) {
      if (!IoCommit(fs.data, false)) return false;
      if (fs.index.IsOpen() && !IoCommit(fs.index, false)) return false;
    }
    if (!JournalEmpty(fs)) return false;
    // The cut reaches the disk before the unit is reported done: a cut that
    // a power loss took back would have the next open replay the journal
    // and undo a unit its caller was told is on file.
    if (!NetworkOn() && !IoCommit(fs.dialog, false)) return false;
  } else if (!WriteStaged(fs)) {
    return false;
  }
  EndUnit(fs);
  return true;
}

// Takes the open unit back.  keepFailed: a caller's unit stays open, taken
// back, refusing changes until the caller ends it.  False after Fail() when
// the replay failed: the set then takes no more changes (and a shared one
// keeps its journal for the next station).
bool TakeBack(FileSetRec& fs, bool keepFailed) {
  const bool callers = fs.unit->callers;
  const bool durable = fs.unit->durable;
  const bool changed = fs.unit->changed;
  const bool written = fs.unit->journalHasEntries;
  std::vector<uint8_t> journal;
  if (changed && !durable) journal = UnitJournalBytes(fs);
  EndUnit(fs);  // from here on the set's writes are the replay's
  bool ok = true;
  if (!changed) {
    // nothing to undo
  } else if (durable && !written) {
    DiscardCachedChanges(fs);  // no change reached the files
  } else {
    ok = durable ? ReplayJournal(fs) : ReplayJournalBytes(fs, journal);
  }
  if (!ok) {
    const uint16_t e = EngineError;
    if (durable) {
      shared::Abandon(fs, true);
    } else {
      cache::Drop(fs);
      fs.readOnly = true;  // the modified mark stays: the set needs a rebuild
    }
    Fail(e);
  }
  if (callers && keepFailed && OpenUnit(fs, true)) fs.unit->failed = true;
  return ok;
}

}  // namespace

bool UnitOperationBegin(FileSetRec& fs) {
  if (fs.unit) {
    if (fs.unit->failed) return Fail(err::kUnitRolledBack);
    fs.unit->opChanged = false;
    return true;
  }
  return !fs.journaled || OpenUnit(fs, false);
}

void UnitOperationEnd(FileSetRec& fs, uint16_t rolledBack) {
  if (!fs.unit) return;
  if (EngineOK) {
    if (fs.unit->callers) return;  // the caller commits
    if (Commit(fs)) return;
  }
  const uint16_t failure = EngineError;
  const bool own = fs.unit->opChanged;
  if (!TakeBack(fs, true)) return;
  Fail(own && rolledBack != 0 ? rolledBack : failure);
}

bool UnitTakeBack(FileSetRec& fs) { return !fs.unit || TakeBack(fs, false); }

Status BeginUnit(FileSet fs) {
  return RunOperation([&] {
    InstallMultiUser();
    if (!Usable(fs)) return;
    if (fs->unit) return void(Fail(err::kUnitState));
    if (fs->readOnly) return void(Fail(err::kDosOther));
    if (fs->net != nullptr && !fs->net->writeLocked) return void(Fail(err::kUnitNoLock));
    plat::SignalHold hold;  // a terminating signal waits for the whole step
    if (!fs->journaled && !WriteSetState(*fs)) return;
    OpenUnit(*fs, true);
  });
}

Status CommitUnit(FileSet fs) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    if (!fs->unit || !fs->unit->callers) return void(Fail(err::kUnitState));
    plat::SignalHold hold;  // a terminating signal waits for the whole commit
    if (fs->unit->failed) {
      EndUnit(*fs);
      return void(Fail(err::kUnitRolledBack));
    }
    if (Commit(*fs)) return;
    if (TakeBack(*fs, false)) Fail(err::kUnitRolledBack);
  });
}

Status AbortUnit(FileSet fs) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    if (!fs->unit || !fs->unit->callers) return void(Fail(err::kUnitState));
    plat::SignalHold hold;  // a terminating signal waits for the whole step
    if (TakeBack(*fs, false)) Begin();
  });
}

bool UnitOpen(FileSet fs) { return IsOpenFileSet(fs) && fs->unit && fs->unit->callers; }

Unit::Unit(FileSet fs) : fs_(fs), began_(BeginUnit(fs)), open_(began_.Ok()) {}

Unit::~Unit() {
  if (open_) (void)Abort();
}

// AbortUnit, leaving the mirror as it finds it unless taking back fails.
Status Unit::Abort() {
  open_ = false;
  if (!UnitOpen(fs_)) return Status();
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  const Status undone = AbortUnit(fs_);
  if (undone.Ok() || !ok) {
    EngineOK = ok;
    EngineError = error;
  }
  return undone;
}

Status Unit::Commit() {
  if (!open_) return began_.Ok() ? Status(err::kUnitState) : began_;
  open_ = false;
  return CommitUnit(fs_);
}

Status Unit::TakeBack(Status failed) {
  if (!open_) return failed;
  const Status undone = Abort();
  return undone.Ok() ? failed : undone;
}

}  // namespace isam
