// Record operations on the data file: insert (free chain first), read,
// write, remove, and the two counts.  Inside a unit (isam/unit_state.h) the
// record bytes are staged, reaching the disk at the unit's commit; outside
// one they are written at once.
#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/headers.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/op_scope.h"
#include "isam/page_cache.h"
#include "isam/unit_state.h"

namespace isam {
namespace {

constexpr int32_t kNoSlotLink = -2;  // journal link value: no slot was reused
constexpr uint32_t kStatusBytes = 4;

int64_t RecordOffset(const FileSetRec& fs, RecNo n) {
  return static_cast<int64_t>(n) * fs.D(0).size;
}

bool Usable(FileSet fs) { return IsOpenFileSet(fs) || Fail(err::kNotOpen); }

// count bytes at byte `at` of record n: a unit's staged bytes first.
bool ReadBytes(FileSetRec& fs, RecNo n, uint32_t at, void* out, uint32_t count) {
  return UnitStagedRead(fs, n, at, out, count) || cache::ReadData(fs, n, at, out, count);
}

// Takes a record number: the head of the free chain, else a new one at the
// end.  *reusedLink receives the new chain head when a slot was reused.
bool Allocate(FileSetRec& fs, RecNo* n, int32_t* reusedLink) {
  Descriptor& d = fs.D(0);
  if (d.firstFree != kNoFree) {
    const RecNo head = d.firstFree;
    // A chain longer than its count runs in a cycle (or over active records).
    if (head < 1 || head > d.allocated || d.freeCount < 1) return Fail(err::kDamaged);
    int32_t next = d.knownLink;
    if (d.linkOf != head || fs.net != nullptr || fs.unit) {
      uint8_t status[kStatusBytes];
      if (!ReadBytes(fs, head, 0, status, kStatusBytes)) return false;
      next = GetI32(status);
    }
    d.linkOf = 0;
    if (next != kNoFree && (next < 1 || next > d.allocated || next == head))
      return Fail(err::kDamaged);
    d.firstFree = next;
    --d.freeCount;
    d.slotReused = true;
    *n = head;
    *reusedLink = next;
  } else {
    if (d.allocated == INT32_MAX) return Fail(err::kShortWrite);
    ++d.allocated;
    d.slotReused = false;
    *n = d.allocated;
    *reusedLink = kNoSlotLink;
  }
  d.headerDirty = true;
  return true;
}

// Gives back a record number whose write failed (single-user sets): the end
// of the file shrinks again, a reused slot goes back on the chain.
void Unallocate(FileSetRec& fs, RecNo n, const Descriptor& before) {
  Descriptor& d = fs.D(0);
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  d.linkOf = 0;
  if (!d.slotReused) {
    d.allocated = before.allocated;
  } else {
    uint8_t status[kStatusBytes];  // n's link may have been overwritten
    PutI32(status, d.firstFree);
    cache::WriteData(fs, RecordOffset(fs, n), status, kStatusBytes);
    d.firstFree = n;
    d.freeCount = before.freeCount;
  }
  EngineOK = ok;
  EngineError = error;
}

}  // namespace

Status InsertRecord(FileSet fs, RecNo& rec, const void* buffer) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    OpScope op(*fs, Op::InsertRecord);
    if (!op.ok()) return;
    JournalScope journal(*fs);
    if (!journal.ok() || !MarkModified(*fs)) return;
    const Descriptor before = fs->D(0);
    RecNo n = 0;
    int32_t link = kNoSlotLink;
    if (!Allocate(*fs, &n, &link)) return;
    const auto len = static_cast<uint32_t>(fs->D(0).size);
    if (fs->unit) {
      // The slot was free before the unit (its link is journaled), freed by
      // the unit (its image is kept) or new: nothing of it needs an image.
      if (JournalHeader(*fs, 0, before, link)) UnitStageRecord(*fs, n, 0, buffer, len, false);
      journal.End(err::kInsertRolledBack);
      if (EngineOK) rec = n;
      return;
    }
    if (!cache::WriteData(*fs, RecordOffset(*fs, n), buffer, len))
      return Unallocate(*fs, n, before);
    rec = n;
  });
}

Status ReadRecord(FileSet fs, RecNo rec, void* buffer) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    OpScope op(*fs, Op::ReadRecord);
    if (!op.ok()) return;
    if (rec < 0) return void(Fail(err::kReadPastEnd));
    ReadBytes(*fs, rec, 0, buffer, static_cast<uint32_t>(fs->D(0).size));
  });
}

Status WriteRecord(FileSet fs, RecNo rec, const void* buffer) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    if (rec == 0) return RefuseChange(*fs, err::kWriteRecordZero);
    OpScope op(*fs, Op::WriteRecord);
    if (!op.ok()) return;
    JournalScope journal(*fs);
    if (!journal.ok() || !MarkModified(*fs)) return;
    const auto len = static_cast<uint32_t>(fs->D(0).size);
    if (fs->unit) {
      UnitStageRecord(*fs, rec, 0, buffer, len, true);
      return journal.End(0);
    }
    if (rec == fs->D(0).linkOf) fs->D(0).linkOf = 0;  // its status word changes
    cache::WriteData(*fs, RecordOffset(*fs, rec), buffer, len);
  });
}

Status RemoveRecord(FileSet fs, RecNo rec) {
  return RunOperation([&] {
    if (!Usable(fs)) return;
    if (rec == 0) return RefuseChange(*fs, err::kRemoveRecordZero);
    OpScope op(*fs, Op::RemoveRecord);
    if (!op.ok()) return;
    JournalScope journal(*fs);
    if (!journal.ok() || !MarkModified(*fs)) return;
    Descriptor& d = fs->D(0);
    uint8_t status[kStatusBytes];
    PutI32(status, d.firstFree);
    if (fs->unit) {
      // The record's image from before the unit is kept: the status word is
      // all that changes, and only at the commit.
      if (JournalHeader(*fs, 0, d, kNoSlotLink) &&
          UnitStageRecord(*fs, rec, 0, status, kStatusBytes, true)) {
        UnitNoteFreed(*fs, 0, rec);
        d.firstFree = rec;
        ++d.freeCount;
        d.headerDirty = true;
      }
      return journal.End(err::kRemoveRolledBack);
    }
    if (cache::WriteData(*fs, RecordOffset(*fs, rec), status, kStatusBytes)) {
      d.linkOf = fs->net == nullptr ? rec : 0;
      d.knownLink = d.firstFree;
      d.firstFree = rec;
      ++d.freeCount;
      d.headerDirty = true;
    }
  });
}

Status ActiveRecordCount(FileSet fs, int32_t& count) {
  return RunOperation([&] {
    count = 0;
    if (Usable(fs)) count = fs->D(0).allocated - fs->D(0).freeCount;
  });
}

Status RecordLength(FileSet fs, int32_t& length) {
  return RunOperation([&] {
    length = 0;
    if (Usable(fs)) length = fs->D(0).size;
  });
}

}  // namespace isam
