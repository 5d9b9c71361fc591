#include "isam/shared/journal.h"

#include <string>
#include <vector>

#include "isam/shared/dialog.h"
#include "isam/headers.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/shared/net.h"
#include "isam/page_cache.h"
#include "isam/shared/shared_state.h"
#include "isam/unit_state.h"
#include "platform/dos_file.h"

namespace isam {
namespace {

constexpr uint32_t kTagBytes = 2;
constexpr uint32_t kPageEntryFixed = 2 + 2;     // key number, not significant
constexpr uint32_t kPageEntryTrailer = 4 + 4;   // page number, leftmost child
constexpr int kHiDupOffset = kKhDuplicates;
using plat::le::GetU32;

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  uint8_t b[2];
  PutU16(b, x);
  v.insert(v.end(), b, b + 2);
}
void Put32(std::vector<uint8_t>& v, int32_t x) {
  uint8_t b[4];
  PutI32(b, x);
  v.insert(v.end(), b, b + 4);
}

// The 26-byte header image of descriptor k as the engine keeps it.
void PutHeaderImage(std::vector<uint8_t>& v, const FileSetRec& fs, int k,
                    const Descriptor& d) {
  const std::size_t start = v.size();
  Put32(v, d.firstFree);
  Put32(v, d.freeCount);
  Put32(v, d.allocated);
  Put32(v, d.size);
  if (k == 0) {
    Put32(v, static_cast<int8_t>(fs.keyCount));  // sign-extended key count
    v.push_back(0);                              // modified mark
  } else {
    Put32(v, d.root);
    v.push_back(d.duplicates ? 1 : 0);
    v.push_back(0);
    Put32(v, d.storedKeys);
  }
  v.resize(start + kHeaderImageBytes, 0);
}

// Entries wait in memory until JournalFlush: none of the changes they
// protect has reached the disk before then.
bool Append(FileSetRec& fs, const std::vector<uint8_t>& entry) {
  std::vector<uint8_t>& pending = fs.unit->pending;
  pending.insert(pending.end(), entry.begin(), entry.end());
  return true;
}

uint32_t Fnv1a(const uint8_t* p, std::size_t n) {
  uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The end tag and the unit's record images (isam/shared/journal.h); empty when it
// has none.
std::vector<uint8_t> ImagesTail(const UnitState& u) {
  std::vector<uint8_t> t;
  if (u.images.empty()) return t;
  Put16(t, kTagEnd);
  const std::size_t block = t.size();
  Put32(t, static_cast<int32_t>(kRecordImagesMark));
  Put32(t, static_cast<int32_t>(u.images.size()));
  for (const auto& [n, bytes] : u.images) {
    Put32(t, n);
    Put32(t, static_cast<int32_t>(bytes.size()));
    t.insert(t.end(), bytes.begin(), bytes.end());
  }
  Put32(t, static_cast<int32_t>(Fnv1a(t.data() + block, t.size() - block)));
  return t;
}

struct RecordImage {
  RecNo n;
  const uint8_t* bytes;
  uint32_t count;
};

// The record images after the end tag at `at` (npos: none), when the bytes
// there are such a block whole; anything else after an end tag is not ours
// and is left alone.
std::vector<RecordImage> ImagesAt(const std::vector<uint8_t>& j, std::size_t at) {
  std::vector<RecordImage> out;
  constexpr std::size_t kFixed = 4 + 4, kCheck = 4, kPer = 4 + 4;
  if (at == std::string::npos || j.size() < at + kFixed + kCheck) return out;
  const uint8_t* b = j.data() + at;
  const std::size_t size = j.size() - at;
  if (GetU32(b) != kRecordImagesMark) return out;
  const uint32_t count = GetU32(b + 4);
  std::size_t pos = kFixed;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - kCheck < pos + kPer) return {};
    const RecNo n = GetI32(b + pos);
    const uint32_t len = GetU32(b + pos + 4);
    pos += kPer;
    if (size - kCheck - pos < len) return {};
    out.push_back({n, b + pos, len});
    pos += len;
  }
  if (size < pos + kCheck || GetU32(b + pos) != Fnv1a(b, pos)) return {};
  return out;
}

bool ImageSound(FileSetRec& fs, const RecordImage& im) {
  uint32_t size = 0;
  return im.n >= 1 && im.count == static_cast<uint32_t>(fs.D(0).size) &&
         IoFileSize(fs.data, &size) &&
         (static_cast<int64_t>(im.n) + 1) * fs.D(0).size <= static_cast<int64_t>(size);
}

// Puts the free slot `slot` of header k back at the head of its chain by
// writing `link` into its first 4 bytes (status word / page link).
bool RelinkSlot(FileSetRec& fs, int k, int32_t slot, int32_t link) {
  uint8_t b[4];
  PutI32(b, link);
  if (k == 0) {
    return cache::WriteData(fs, static_cast<int64_t>(slot) * fs.D(0).size, b, 4);
  }
  return IoWriteAt(fs.index,
                   static_cast<int64_t>(slot) * fs.rowSize + fs.D(k).rowOffset, b, 4);
}

// The interrupted removal of a record, seen in the data header on disk
// against the journaled image: the record goes back to active.
bool UndoRemoval(FileSetRec& fs, const uint8_t* img) {
  uint8_t disk[kDataHeaderBytes];
  if (!IoReadAt(fs.data, 0, disk, kDataHeaderBytes)) return false;
  const int32_t head = GetI32(disk + kDhFirstFree);
  const bool removal = head >= 1 && head != GetI32(img + kDhFirstFree) &&
                       GetI32(disk + kDhFreeCount) == GetI32(img + kDhFreeCount) + 1 &&
                       GetI32(disk + kDhAllocated) == GetI32(img + kDhAllocated) &&
                       head <= GetI32(img + kDhAllocated);
  if (!removal) return true;
  return RelinkSlot(fs, 0, head, 0);
}

// A header entry the replay may write: for a key of the set, of the set's
// record length or page size, with values the next open accepts (the same
// checks, against the files as they are now; the journal restores an
// earlier state, so its counts never reach past the files' ends).
bool HeaderEntrySound(FileSetRec& fs, const uint8_t* e) {
  const int k = GetU16(e);
  if (k > fs.keyCount) return false;
  const uint8_t* img = e + 2;
  const int32_t link = GetI32(e + 2 + kHeaderImageBytes);
  Descriptor v;
  v.firstFree = GetI32(img + kDhFirstFree);
  v.freeCount = GetI32(img + kDhFreeCount);
  v.allocated = GetI32(img + kDhAllocated);
  if (link != kJournalNoLink && v.firstFree < 1) return false;
  uint32_t size = 0;
  if (k == 0) {
    v.size = GetI32(img + kDhRecordLength);
    return img[kDhKeyCount] == fs.keyCount && v.size == fs.D(0).size &&
           IoFileSize(fs.data, &size) && DataHeaderValuesSound(v, size);
  }
  v.size = GetI32(img + kKhPageSize);
  v.root = GetI32(img + kKhRoot);
  v.storedKeys = GetI32(img + kKhKeyCount);
  return v.size == fs.D(k).size && KeyHeaderValuesSound(v) && IoFileSize(fs.index, &size) &&
         static_cast<int64_t>(v.allocated) + 1 <= static_cast<int64_t>(size) / fs.rowSize;
}

// Writes a header entry that HeaderEntrySound accepted.  guessRemoval: the
// journal is one operation's without record images (isam/shared/journal.h).
bool ReplayHeader(FileSetRec& fs, const uint8_t* e, bool guessRemoval) {
  const int k = GetU16(e);
  const uint8_t* img = e + 2;
  const int32_t link = GetI32(e + 2 + kHeaderImageBytes);
  Descriptor& d = fs.D(k);
  const int32_t firstFree = GetI32(img + kDhFirstFree);
  if (link != kJournalNoLink) {
    if (!RelinkSlot(fs, k, firstFree, link)) return false;
  } else if (k == 0 && guessRemoval && !UndoRemoval(fs, img)) {
    return false;
  }
  d.firstFree = firstFree;
  d.freeCount = GetI32(img + kDhFreeCount);
  d.allocated = GetI32(img + kDhAllocated);
  if (k == 0) {
    d.headerDirty = false;
    return WriteDataHeader(fs, MarkToKeep(fs));
  }
  d.root = GetI32(img + kKhRoot);
  d.duplicates = img[kHiDupOffset] != 0;
  d.storedKeys = GetI32(img + kKhKeyCount);
  d.headerDirty = false;
  if (d.allocated > fs.rowCount) fs.rowCount = d.allocated;
  return WriteKeyHeader(fs, k);
}

// e points after the tag; the entry's item bytes follow the key number and
// the two insignificant bytes.
bool ReplayPage(FileSetRec& fs, int count, const uint8_t* e, uint32_t itemBytes) {
  const int k = GetU16(e);
  const uint8_t* items = e + kPageEntryFixed;
  const int32_t page = GetI32(items + itemBytes);
  const int32_t left = GetI32(items + itemBytes + 4);
  std::vector<uint8_t> disk(kPageFixed + itemBytes);
  PutU16(disk.data(), static_cast<uint16_t>(count));
  PutI32(disk.data() + 2, left);
  std::copy(items, items + itemBytes, disk.begin() + kPageFixed);
  return IoWriteAt(fs.index,
                   static_cast<int64_t>(page) * fs.rowSize + fs.D(k).rowOffset,
                   disk.data(), static_cast<uint32_t>(disk.size()));
}

// Item bytes of a page entry of key k with `count` items; 0 when k is not a
// key of the set.
uint32_t PageItemBytes(const FileSetRec& fs, int k, int count) {
  if (k < 1 || k > fs.keyCount) return 0;
  return static_cast<uint32_t>(count) * static_cast<uint32_t>(DiskItem(fs.D(k).keyLength));
}

// Calls visit(entry after its tag, tag, item bytes of a page entry) for each
// whole entry up to the end tag or the end of the journal (a torn last
// entry ends it too); *afterEnd: where the bytes after an end tag start
// (npos without one).  False when an entry is unknown (10180) or visit says
// false (10180 unless visit failed with an error of its own).
template <typename Visit>
bool ForEachEntry(const FileSetRec& fs, const std::vector<uint8_t>& j, const Visit& visit,
                  std::size_t* afterEnd) {
  *afterEnd = std::string::npos;
  std::size_t pos = 0;
  while (pos + kTagBytes <= j.size()) {
    const uint16_t tag = GetU16(j.data() + pos);
    pos += kTagBytes;
    if (tag == kTagEnd) {
      *afterEnd = pos;
      break;
    }
    const std::size_t left = j.size() - pos;
    uint32_t items = 0;
    std::size_t length = kHeaderEntryBytes - kTagBytes;
    if (tag >= 1 && tag <= kMaxItems) {
      if (left < kPageEntryFixed) break;
      items = PageItemBytes(fs, GetU16(j.data() + pos), tag);
      if (items == 0) return Fail(err::kReplayFailed);
      length = kPageEntryFixed + items + kPageEntryTrailer;
    } else if (tag != kTagHeader) {
      return Fail(err::kReplayFailed);
    }
    if (left < length) break;  // torn last entry
    if (!visit(j.data() + pos, tag, items)) return EngineOK ? Fail(err::kReplayFailed) : false;
    pos += length;
  }
  return true;
}

}  // namespace

namespace {

// The first journal write of a unit.  A dialog file cut to its writer byte
// (by an earlier unit of the write-lock period) takes the entries after it.
// One that still holds its clean marker and slots has them overwritten
// (*overSlots): a journal that covers every byte after the writer byte goes
// in two writes, all but its first tag, then the tag over the marker, so
// that until the second write ends the file reads as clean (nothing has
// changed yet) and never as the new entries followed by old slot bytes; a
// shorter journal is written after a cut to the writer byte.
bool WriteFirst(FileSlot& dia, const std::vector<uint8_t>& bytes, bool* overSlots) {
  uint32_t size = 0;
  if (!IoFileSize(dia, &size)) return false;
  const auto n = static_cast<uint32_t>(bytes.size());
  if (size <= kMarkerOffset) return IoWriteAt(dia, kMarkerOffset, bytes.data(), n);
  *overSlots = true;
  if (n <= kTagBytes || size < kSlotsOffset || kMarkerOffset + n < size) {
    return CutToWriterByte(dia) && IoWriteAt(dia, kMarkerOffset, bytes.data(), n);
  }
  return IoWriteAt(dia, kMarkerOffset + kTagBytes, bytes.data() + kTagBytes, n - kTagBytes) &&
         IoWriteAt(dia, kMarkerOffset, bytes.data(), kTagBytes);
}

// Writes `bytes` at the unit's journal end in one write (the unit's first:
// WriteFirst).  A failed write is cut off again.
bool WriteJournal(FileSetRec& fs, const std::vector<uint8_t>& bytes) {
  UnitState& u = *fs.unit;
  if (!u.durable || bytes.empty()) return true;
  bool written = false;
  if (!u.journalHasEntries) {
    bool overSlots = false;
    u.journalEnd = kMarkerOffset;
    written = WriteFirst(fs.dialog, bytes, &overSlots);
    if (overSlots) fs.net->slotsClobbered = true;
  } else {
    written = IoWriteAt(fs.dialog, u.journalEnd, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (!written) {
    const bool ok = EngineOK;
    const uint16_t error = EngineError;
    fs.dialog.position = -1;
    (void)plat::DosTruncateAt(fs.dialog.handle(), u.journalEnd);
    EngineOK = ok;
    EngineError = error;
    return false;
  }
  u.journalEnd += static_cast<uint32_t>(bytes.size());
  u.journalHasEntries = true;
  return true;
}

}  // namespace

bool JournalFlush(FileSetRec& fs) {
  if (!fs.unit || fs.unit->pending.empty() || !fs.unit->durable) return true;
  if (!WriteJournal(fs, fs.unit->pending)) return false;
  fs.unit->pending.clear();
  return true;
}

bool JournalFlushFinal(FileSetRec& fs) {
  UnitState& u = *fs.unit;
  std::vector<uint8_t> all = std::move(u.pending);
  u.pending.clear();
  const std::vector<uint8_t> tail = ImagesTail(u);
  all.insert(all.end(), tail.begin(), tail.end());
  return WriteJournal(fs, all);
}

std::vector<uint8_t> UnitJournalBytes(const FileSetRec& fs) {
  std::vector<uint8_t> all = fs.unit->pending;
  const std::vector<uint8_t> tail = ImagesTail(*fs.unit);
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

bool JournalAppendHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link) {
  std::vector<uint8_t> entry;
  entry.reserve(kHeaderEntryBytes);
  Put16(entry, kTagHeader);
  Put16(entry, static_cast<uint16_t>(k));
  PutHeaderImage(entry, fs, k, before);
  Put32(entry, link);
  return Append(fs, entry);
}

bool JournalAppendPage(FileSetRec& fs, const PageBuf& before) {
  const uint8_t* img = before.Img();
  const int count = PCount(img);
  // Only pages holding items are ever changed in place; a page without
  // items (none exists in a sound tree) has nothing to restore.
  if (count < 1 || count > kMaxItems) return true;
  const int kl = fs.D(before.key).keyLength;
  std::vector<uint8_t> disk(static_cast<std::size_t>(PageSizeFor(kl)));
  const uint32_t packed = PackPage(img, kl, disk.data());
  std::vector<uint8_t> entry;
  entry.reserve(kTagBytes + kPageEntryFixed + packed + kPageEntryTrailer);
  Put16(entry, static_cast<uint16_t>(count));
  Put16(entry, before.key);
  Put16(entry, 0);
  entry.insert(entry.end(), disk.begin() + kPageFixed, disk.begin() + packed);
  Put32(entry, before.page);
  Put32(entry, PLeft(img));
  return Append(fs, entry);
}

bool JournalEmpty(FileSetRec& fs) {
  return CutToWriterByte(fs.dialog);  // a failure leaves the entries valid
}

// The headers as the station that left the journal wrote them: what the
// journal does not restore stays as that station left it (a reader's own
// copies may be older).  A header that cannot be read now is one the
// journal restores.
static void ReloadHeaders(FileSetRec& fs) {
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  uint8_t mark = 0;
  ReadDataHeader(fs, &mark);
  for (int k = 1; k <= fs.keyCount; ++k) ReadKeyHeader(fs, k);
  EngineOK = ok;
  EngineError = error;
}

void DiscardCachedChanges(FileSetRec& fs) {
  cache::Drop(fs);
  if (fs.net != nullptr) ReloadHeaders(fs);
  for (int k = 1; k <= fs.keyCount; ++k) fs.D(k).cursorValid = false;
}

namespace {

// The replay of journal j; the set's cached pages are gone and its headers
// reread already.
bool Replay(FileSetRec& fs, const std::vector<uint8_t>& j, bool fromDialog) {
  // Every entry is checked before the first is written: a journal that
  // would leave the set unopenable is refused whole and stays for the sysop.
  int dataHeaders = 0;
  const auto sound = [&fs, &dataHeaders](const uint8_t* e, int tag, uint32_t items) {
    if (tag == kTagHeader) {
      if (GetU16(e) == 0) ++dataHeaders;
      return HeaderEntrySound(fs, e);
    }
    return GetI32(e + kPageEntryFixed + items) >= 1;  // the page number
  };
  std::size_t afterEnd = std::string::npos;
  if (!ForEachEntry(fs, j, sound, &afterEnd)) return false;
  const std::vector<RecordImage> images = ImagesAt(j, afterEnd);
  for (const RecordImage& im : images)
    if (!ImageSound(fs, im)) return Fail(err::kReplayFailed);
  const bool guessRemoval = images.empty() && dataHeaders == 1;
  const auto apply = [&fs, guessRemoval](const uint8_t* e, int tag, uint32_t items) {
    if (tag == kTagHeader) return ReplayHeader(fs, e, guessRemoval);
    return ReplayPage(fs, tag, e, items);
  };
  if (!ForEachEntry(fs, j, apply, &afterEnd)) return false;
  for (const RecordImage& im : images) {
    if (!cache::WriteData(fs, static_cast<int64_t>(im.n) * fs.D(0).size, im.bytes, im.count))
      return false;
  }
  for (int k = 1; k <= fs.keyCount; ++k) fs.D(k).cursorValid = false;
  if (!WriteDataHeader(fs, MarkToKeep(fs))) return false;
  if (!fromDialog) return true;
  if (!NetworkOn()) {
    if (!IoCommit(fs.data, false)) return false;
    if (fs.index.IsOpen() && !IoCommit(fs.index, false)) return false;
  }
  return JournalEmpty(fs);
}

}  // namespace

bool ReplayJournal(FileSetRec& fs) {
  DiscardCachedChanges(fs);
  uint32_t size = 0;
  if (!IoFileSize(fs.dialog, &size)) return Fail(err::kReplayFailed);
  std::vector<uint8_t> j;
  if (size > kMarkerOffset) {
    j.resize(size - kMarkerOffset);
    if (!IoReadAt(fs.dialog, kMarkerOffset, j.data(), static_cast<uint32_t>(j.size()))) {
      return false;
    }
  }
  return Replay(fs, j, true);
}

bool ReplayJournalBytes(FileSetRec& fs, const std::vector<uint8_t>& journal) {
  DiscardCachedChanges(fs);
  return Replay(fs, journal, false);
}

}  // namespace isam
