#include "isam/journal.h"

#include <vector>

#include "isam/dialog.h"
#include "isam/headers.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/net.h"
#include "isam/page_cache.h"
#include "isam/shared_state.h"

namespace isam {
namespace {

constexpr uint32_t kTagBytes = 2;
constexpr uint32_t kPageEntryFixed = 2 + 2;     // key number, not significant
constexpr uint32_t kPageEntryTrailer = 4 + 4;   // page number, leftmost child
constexpr int kHiDupOffset = kKhDuplicates;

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
  std::vector<uint8_t>& pending = fs.net->pending;
  pending.insert(pending.end(), entry.begin(), entry.end());
  return true;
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

// Writes a header entry that HeaderEntrySound accepted.
bool ReplayHeader(FileSetRec& fs, const uint8_t* e) {
  const int k = GetU16(e);
  const uint8_t* img = e + 2;
  const int32_t link = GetI32(e + 2 + kHeaderImageBytes);
  Descriptor& d = fs.D(k);
  const int32_t firstFree = GetI32(img + kDhFirstFree);
  if (link != kJournalNoLink) {
    if (!RelinkSlot(fs, k, firstFree, link)) return false;
  } else if (k == 0 && !UndoRemoval(fs, img)) {
    return false;
  }
  d.firstFree = firstFree;
  d.freeCount = GetI32(img + kDhFreeCount);
  d.allocated = GetI32(img + kDhAllocated);
  if (k == 0) {
    d.headerDirty = false;
    return WriteDataHeader(fs, 0);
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
// entry ends it too).  False when an entry is unknown (10180) or visit
// says false (10180 unless visit failed with an error of its own).
template <typename Visit>
bool ForEachEntry(const FileSetRec& fs, const std::vector<uint8_t>& j, const Visit& visit) {
  std::size_t pos = 0;
  while (pos + kTagBytes <= j.size()) {
    const uint16_t tag = GetU16(j.data() + pos);
    pos += kTagBytes;
    if (tag == kTagEnd) break;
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

bool JournalFlush(FileSetRec& fs) {
  if (fs.net == nullptr || fs.net->pending.empty()) return true;
  NetState& ns = *fs.net;
  if (!IoWriteAt(fs.dialog, ns.journalEnd, ns.pending.data(),
                 static_cast<uint32_t>(ns.pending.size()))) {
    return false;
  }
  ns.journalEnd += static_cast<uint32_t>(ns.pending.size());
  ns.journalHasEntries = true;
  ns.pending.clear();
  return true;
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

bool JournaledRemoveRecord(FileSetRec& fs, int32_t n) {
  Descriptor& d = fs.D(0);
  uint8_t status[4];
  PutI32(status, d.firstFree);
  d.firstFree = n;
  ++d.freeCount;
  d.headerDirty = true;
  if (!WriteDataHeader(fs, 0)) return false;
  return cache::WriteData(fs, static_cast<int64_t>(n) * d.size, status, 4);
}

bool JournalEmpty(FileSetRec& fs) {
  if (!CutToWriterByte(fs.dialog)) return false;  // the entries stay valid
  if (fs.net != nullptr) {
    fs.net->journalEnd = kMarkerOffset;
    fs.net->journalHasEntries = false;
    fs.net->pending.clear();
  }
  return true;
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

bool ReplayJournal(FileSetRec& fs) {
  cache::Drop(fs);
  if (fs.net != nullptr) ReloadHeaders(fs);
  uint32_t size = 0;
  if (!IoFileSize(fs.dialog, &size)) return Fail(err::kReplayFailed);
  std::vector<uint8_t> j;
  if (size > kMarkerOffset) {
    j.resize(size - kMarkerOffset);
    if (!IoReadAt(fs.dialog, kMarkerOffset, j.data(), static_cast<uint32_t>(j.size()))) {
      return false;
    }
  }
  // Every entry is checked before the first is written: a journal that
  // would leave the set unopenable is refused whole and stays for the sysop.
  const auto sound = [&fs](const uint8_t* e, int tag, uint32_t items) {
    if (tag == kTagHeader) return HeaderEntrySound(fs, e);
    return GetI32(e + kPageEntryFixed + items) >= 1;  // the page number
  };
  const auto apply = [&fs](const uint8_t* e, int tag, uint32_t items) {
    if (tag == kTagHeader) return ReplayHeader(fs, e);
    return ReplayPage(fs, tag, e, items);
  };
  if (!ForEachEntry(fs, j, sound)) return false;
  if (!ForEachEntry(fs, j, apply)) return false;
  for (int k = 1; k <= fs.keyCount; ++k) fs.D(k).cursorValid = false;
  if (!WriteDataHeader(fs, 0)) return false;
  if (!NetworkOn()) {
    if (!IoCommit(fs.data, false)) return false;
    if (fs.index.IsOpen() && !IoCommit(fs.index, false)) return false;
  }
  return JournalEmpty(fs);
}

}  // namespace isam
