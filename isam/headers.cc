/*
 * Moves the data and key headers between their bytes on disk and the descriptors in memory, and
 * handles the modified mark and the journaling of headers around changes. An open reads the data
 * header first, since it gives the key count, then the key headers in order, then checks the index
 * size. Values read are checked before they reach a descriptor, so a refused header leaves the
 * descriptor's values as they were. Writing a header clears its headerDirty flag, and markOnDisk
 * follows the mark last written.
 */
#include "isam/headers.h"

#include <algorithm>
#include <array>

#include "isam/errors.h"
#include "isam/hooks.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/unit_state.h"

namespace isam {
namespace {

constexpr uint8_t kMarkSet = 1;

// Slot 0 holds the header and is never on the chain, so with nothing allocated only -1 passes.
bool ChainHeadOk(int32_t first, int32_t allocated) {
  return first == kNoFree || (first >= 1 && first <= allocated);
}

}  // namespace

bool DataHeaderValuesSound(const Descriptor& d, uint32_t fileSize) {
  // The length test comes first, which keeps the division below from meeting 0. With a record
  // length of 50 and a file of 1000 bytes, 20 records fit, header included: allocated 19 passes,
  // 20 does not.
  if (d.size < kMinRecordLength || d.allocated < 0 || d.freeCount < 0 ||
      d.freeCount > d.allocated || !ChainHeadOk(d.firstFree, d.allocated))
    return false;
  // no records beyond the end of the file
  return static_cast<int64_t>(d.allocated) + 1 <= static_cast<int64_t>(fileSize) / d.size;
}

bool KeyHeaderValuesSound(const Descriptor& d) {
  return d.allocated >= 0 && d.freeCount >= 0 && d.freeCount <= d.allocated &&
         d.storedKeys >= 0 && ChainHeadOk(d.firstFree, d.allocated) && d.root >= 0 &&
         d.root <= d.allocated;
}

bool WriteDataHeader(FileSetRec& fs, uint8_t mark) {
  const Descriptor& d = fs.D(0);
  std::array<uint8_t, kDataHeaderBytes> h{};
  PutI32(&h[kDhFirstFree], d.firstFree);
  PutI32(&h[kDhFreeCount], d.freeCount);
  PutI32(&h[kDhAllocated], d.allocated);
  PutI32(&h[kDhRecordLength], d.size);
  PutI32(&h[kDhKeyCount], static_cast<int32_t>(static_cast<int8_t>(fs.keyCount)));
  h[kDhModified] = mark;
  if (!IoWriteAt(fs.data, 0, h.data(), kDataHeaderBytes)) return false;
  // Reached only after a successful write; a failed one leaves headerDirty and markOnDisk as they
  // were.
  fs.D(0).headerDirty = false;
  fs.markOnDisk = mark != 0;
  return true;
}

bool ReadDataHeader(FileSetRec& fs, uint8_t* mark) {
  std::array<uint8_t, kDataHeaderBytes> h{};
  if (!IoReadAt(fs.data, 0, h.data(), kDataHeaderBytes)) return false;
  const uint8_t keys = h[kDhKeyCount];  // the low byte only
  if (keys > kMaxKeys) return Fail(err::kTooManyKeys);
  Descriptor d;
  d.firstFree = GetI32(&h[kDhFirstFree]);
  d.freeCount = GetI32(&h[kDhFreeCount]);
  d.allocated = GetI32(&h[kDhAllocated]);
  d.size = GetI32(&h[kDhRecordLength]);
  *mark = h[kDhModified];
  uint32_t size = 0;
  // A length below the minimum skips the size query; size stays 0 and the check below refuses the
  // header before using it.
  if (d.size >= kMinRecordLength && !IoFileSize(fs.data, &size)) return false;
  if (!DataHeaderValuesSound(d, size)) return Fail(err::kDamaged);
  // Copied field by field so that the descriptor's other state survives a re-read.
  Descriptor& out = fs.D(0);
  out.firstFree = d.firstFree;
  out.freeCount = d.freeCount;
  out.allocated = d.allocated;
  out.size = d.size;
  out.headerDirty = false;
  fs.keyCount = keys;
  return true;
}

bool WriteKeyHeader(FileSetRec& fs, int k) {
  const Descriptor& d = fs.D(k);
  std::array<uint8_t, kKeyHeaderBytes> h{};
  PutI32(&h[kKhFirstFree], d.firstFree);
  PutI32(&h[kKhFreeCount], d.freeCount);
  PutI32(&h[kKhAllocated], d.allocated);
  PutI32(&h[kKhPageSize], d.size);
  PutI32(&h[kKhRoot], d.root);
  h[kKhDuplicates] = d.duplicates ? 1 : 0;
  PutI32(&h[kKhKeyCount], d.storedKeys);
  if (!IoWriteAt(fs.index, d.rowOffset, h.data(), kKeyHeaderBytes)) return false;
  fs.D(k).headerDirty = false;
  return true;
}

bool ReadKeyHeader(FileSetRec& fs, int k) {
  Descriptor& d = fs.D(k);
  std::array<uint8_t, kKeyHeaderBytes> h{};
  if (!IoReadAt(fs.index, d.rowOffset, h.data(), kKeyHeaderBytes)) return false;
  const int32_t pageSize = GetI32(&h[kKhPageSize]);
  const int kl = KeyLengthOfPageSize(pageSize);
  if (kl == 0) return Fail(err::kBadPageSize);
  // On a re-read the length must match the known one: a different page size would move the offsets
  // of the keys after it.
  if (d.keyLength != 0 && d.keyLength != kl) return Fail(err::kBadPageSize);
  Descriptor v;
  v.firstFree = GetI32(&h[kKhFirstFree]);
  v.freeCount = GetI32(&h[kKhFreeCount]);
  v.allocated = GetI32(&h[kKhAllocated]);
  v.root = GetI32(&h[kKhRoot]);
  v.storedKeys = GetI32(&h[kKhKeyCount]);
  if (!KeyHeaderValuesSound(v)) return Fail(err::kDamaged);
  d.firstFree = v.firstFree;
  d.freeCount = v.freeCount;
  d.allocated = v.allocated;
  d.size = pageSize;
  d.keyLength = static_cast<uint8_t>(kl);
  d.root = v.root;
  d.duplicates = h[kKhDuplicates] != 0;
  d.storedKeys = v.storedKeys;
  d.headerDirty = false;
  return true;
}

bool CheckIndexExtent(FileSetRec& fs) {
  if (fs.keyCount == 0) return true;
  uint32_t size = 0;
  if (!IoFileSize(fs.index, &size)) return false;
  // The division drops a partial last row. A file of 19960 bytes with rows of 1996 has rows 0 to
  // 9, so the largest page number may be 9.
  const int64_t rows = static_cast<int64_t>(size) / fs.rowSize;  // row 0 included
  int32_t most = 0;
  for (int k = 1; k <= fs.keyCount; ++k) most = std::max(most, fs.D(k).allocated);
  if (static_cast<int64_t>(most) + 1 > rows) return Fail(err::kDamaged);
  fs.rowCount = std::max(fs.rowCount, most);
  return true;
}

bool WriteDirtyKeyHeaders(FileSetRec& fs) {
  // A failure does not stop the loop: the other dirty headers are still tried, and the failed one
  // stays dirty.
  bool ok = true;
  for (int k = 1; k <= fs.keyCount; ++k)
    if (fs.D(k).headerDirty && !WriteKeyHeader(fs, k)) ok = false;
  return ok;
}

bool MarkModified(FileSetRec& fs) {
  if (fs.readOnly) return Fail(err::kDosOther);  // an inspection never writes
  // Set ahead of the early returns below, so the set counts as changed even when a journal makes
  // the mark unnecessary.
  fs.headerMarked = true;
  // A journal protects the change instead: the set's own, or a unit's in
  // the dialog file.
  if (fs.journaled || (fs.unit && fs.unit->durable)) return true;
  if (fs.markOnDisk) return true;
  const uint8_t mark = kMarkSet;
  if (!IoWriteAt(fs.data, kDhModified, &mark, 1)) return false;
  fs.markOnDisk = true;
  const EngineState& e = Engine();
  // Under write-through the mark is committed before the caller makes its change; a set with a
  // NetState skips this while the network is on.
  if (e.writeThrough && (!e.networkOn || fs.net == nullptr))
    return IoCommit(fs.data, e.networkOn && fs.net != nullptr);
  return true;
}

uint8_t MarkToKeep(const FileSetRec& fs) { return fs.markOnDisk ? kMarkSet : 0; }

bool JournalHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link) {
  if (!fs.unit) return true;
  UnitNoteChange(fs);
  MultiUser* mu = Engine().multiUser;
  if (mu == nullptr) return true;
  Descriptor& d = fs.D(k);
  // With slots 7 and 4 on the chain, taking 7 journals the header (first free 7) with link 4;
  // taking 4 then journals link -1, a real link that ends the chain, which is why "no link" needs
  // the separate value -2.
  if (!d.headerJournaled) {
    if (!mu->JournalHeader(fs, k, before, link)) return false;
    d.headerJournaled = true;
    return true;
  }
  // One more slot taken off the chain after the header's image is in the
  // journal: the slot's link goes in with a header entry of its own, and the
  // header from before the unit after it, so that the replay, which keeps
  // the last image of a header, still ends with that one.  A slot that the
  // unit itself freed needs no link: its image from before the unit is in
  // the journal already.
  if (link == kJournalNoLinkValue || UnitFreed(fs, k, before.firstFree)) return true;
  return mu->JournalHeader(fs, k, before, link) &&
         mu->JournalHeader(fs, k, fs.unit->start[static_cast<size_t>(k)], kJournalNoLinkValue);
}

}  // namespace isam
