#include "isam/page_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "isam/errors.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/shared/unit_state.h"
#include "platform/memory.h"

namespace isam::cache {
namespace {

// The lookup table: open addressing with linear probing over the buffers
// themselves (a buffer's owner, key and page are its identity), capacity a
// power of two at least twice the buffer count, deletion by backward shift.
class PageTable {
 public:
  void Reset(uint32_t buffers) {
    size_t cap = 16;
    while (cap < 2 * static_cast<size_t>(buffers)) cap <<= 1;
    slots_.assign(cap, nullptr);
    mask_ = cap - 1;
  }
  void Clear() { std::fill(slots_.begin(), slots_.end(), nullptr); }
  PageBuf* Find(const FileSetRec* fs, int k, int32_t page) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Hash(fs, k, page);; i = (i + 1) & mask_) {
      PageBuf* b = slots_[i];
      if (b == nullptr) return nullptr;
      if (b->page == page && b->owner == fs && b->key == k) return b;
    }
  }
  void Insert(PageBuf* b) {
    size_t i = Hash(b->owner, b->key, b->page);
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = b;
  }
  void Erase(const PageBuf* b) {
    size_t i = Hash(b->owner, b->key, b->page);
    while (slots_[i] != b) i = (i + 1) & mask_;
    // Backward shift: pull later entries of the run into the gap.
    for (size_t j = (i + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
      const size_t home = Hash(slots_[j]->owner, slots_[j]->key, slots_[j]->page);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
  }

 private:
  size_t Hash(const FileSetRec* fs, int k, int32_t page) const {
    uint64_t h = reinterpret_cast<uintptr_t>(fs) >> 4;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(page)) << 8 ^ static_cast<uint64_t>(k);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask_;
  }
  std::vector<PageBuf*> slots_;
  size_t mask_ = 0;
};

struct Pool {
  PageBuf* lru = nullptr;  // least recently used; lru->prev is the most recent
  uint32_t count = 0;
  uint32_t unowned = 0;    // buffers without an owner
  PageTable index;
  // Data blocks that became dirty since they were last written (entries
  // may since be clean or reused: checked when used).
  std::vector<PageBuf*> dirtyData;
};

Pool& P() {
  static Pool pool;
  return pool;
}

void Unlink(PageBuf* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void LinkBefore(PageBuf* b, PageBuf* at) {
  b->next = at;
  b->prev = at->prev;
  at->prev->next = b;
  at->prev = b;
}

// Moves b to the most-recently-used place.
void Touch(PageBuf* b) {
  Pool& p = P();
  if (b == p.lru) {
    p.lru = b->next;
    return;
  }
  if (b == p.lru->prev) return;
  Unlink(b);
  LinkBefore(b, p.lru);
}

// Calls fn for every buffer with an owner, from the most recently used
// backwards.  Owned buffers gather at the most-recently-used end (a buffer
// gets an owner only when it is used), so the walk stops once all have been
// seen instead of visiting a large cache's never-used buffers.
template <class Fn>
void ForEachOwned(Fn fn) {
  Pool& p = P();
  if (p.lru == nullptr) return;
  uint32_t left = p.count - p.unowned;
  PageBuf* b = p.lru->prev;
  for (uint32_t i = 0; i < p.count && left > 0; ++i) {
    PageBuf* prev = b->prev;
    if (b->owner != nullptr) {
      --left;
      fn(b);
    }
    b = prev;
  }
}

void Forget(PageBuf* b) {
  Pool& p = P();
  if (b->owner == nullptr) return;
  assert(p.unowned < p.count);
  p.index.Erase(b);
  b->owner = nullptr;
  b->dirty = false;
  b->freeLink = false;
  ++p.unowned;
}

// The buffer to reuse: one without owner first, else the least recently used
// (written back when dirty).  nullptr after Fail().
PageBuf* Victim() {
  Pool& p = P();
  if (p.count == 0) {
    Fail(err::kNoCache);
    return nullptr;
  }
  PageBuf* b = p.lru;
  if (p.unowned > 0) {
    while (b->owner != nullptr) b = b->next;
    return b;
  }
  if (b->dirty && !WriteBack(b)) return nullptr;
  Forget(b);
  return b;
}

void Own(PageBuf* b, FileSetRec& fs, int k, int32_t page) {
  Pool& p = P();
  // A page in two buffers would have two diverging images, one of which
  // overwrites the other on the disk.
  assert(b->owner == nullptr && p.unowned > 0);
  assert(p.index.Find(&fs, k, page) == nullptr);
  b->owner = &fs;
  b->key = static_cast<uint8_t>(k);
  b->page = page;
  b->dirty = false;
  b->freeLink = false;
  --p.unowned;
  p.index.Insert(b);
}

int64_t PageOffset(const FileSetRec& fs, int k, int32_t page) {
  return static_cast<int64_t>(page) * fs.rowSize + fs.D(k).rowOffset;
}

// A page as read must look like a tree page: 1..62 items, children within
// the key's pages, and either a leaf (no children) or an inner page (all).
bool Plausible(const uint8_t* img, int32_t allocated) {
  const int count = PCount(img);
  if (count < 1) return false;
  const bool inner = PLeft(img) != 0;
  for (int i = 0; i <= count; ++i) {
    const int32_t c = PChildAt(img, i);
    if (c < 0 || c > allocated || (c != 0) != inner) return false;
  }
  return true;
}

bool Load(PageBuf* b, FileSetRec& fs, int k, int32_t page) {
  const Descriptor& d = fs.D(k);
  uint8_t disk[kPageImageBytes];
  if (!IoReadAt(fs.index, PageOffset(fs, k, page), disk, static_cast<uint32_t>(d.size)))
    return false;
  if (!ExpandPage(disk, d.keyLength, b->Img()) || !Plausible(b->Img(), d.allocated))
    return Fail(err::kDamaged);
  return true;
}

// Forgets the buffers of fs that pick(b) chooses, without writing them.
template <class Pick>
void DropWhere(FileSetRec& fs, Pick pick) {
  std::vector<PageBuf*> mine;
  ForEachOwned([&](PageBuf* b) {
    if (b->owner == &fs && pick(b)) mine.push_back(b);
  });
  for (PageBuf* b : mine) Forget(b);
}

// Data-file blocks (page_cache.h).
uint32_t RecordsPerBlock(const FileSetRec& fs) {
  const int32_t len = fs.D(0).size;
  return len < 1 ? 0 : static_cast<uint32_t>(kPageImageBytes / len);
}

// Where record n >= 1 lives: its block's page number (block + 1) and its
// place in the block.  Only for a set whose records fit a block.
int32_t BlockPageOf(const FileSetRec& fs, int64_t n) {
  return static_cast<int32_t>((n - 1) / RecordsPerBlock(fs)) + 1;
}
uint32_t IndexInBlock(const FileSetRec& fs, int64_t n) {
  return static_cast<uint32_t>((n - 1) % RecordsPerBlock(fs));
}

bool DataCaching(const FileSetRec& fs) {
  return P().count >= kDataCacheMinBuffers && RecordsPerBlock(fs) > 0;
}

// A data block's spare bytes: +0 how many of its records are loaded, +2 and
// +4 the first changed record and the one after the last (while dirty), +6
// how many of its first records have an image in the data file.  Records
// from that count on were added while the set kept its writes and have
// never reached the disk (the count may be too high, never too low).
uint32_t DataCount(const PageBuf* b) { return GetU16(b->Img() + kPageImageBytes); }
void SetDataCount(PageBuf* b, uint32_t n) { PutU16(b->Img() + kPageImageBytes, static_cast<uint16_t>(n)); }
uint32_t DirtyFrom(const PageBuf* b) { return GetU16(b->Img() + kPageImageBytes + 2); }
uint32_t DirtyTo(const PageBuf* b) { return GetU16(b->Img() + kPageImageBytes + 4); }
uint32_t DiskCount(const PageBuf* b) { return GetU16(b->Img() + kPageImageBytes + 6); }
void SetDiskCount(PageBuf* b, uint32_t n) { PutU16(b->Img() + kPageImageBytes + 6, static_cast<uint16_t>(n)); }
void NoteOnDisk(PageBuf* b, uint32_t records) {
  if (records > DiskCount(b)) SetDiskCount(b, records);
}

void MarkDataDirty(PageBuf* b, uint32_t index) {
  assert(b->key == 0 && index < DataCount(b));  // only loaded records are written back
  assert(b->owner->net == nullptr);  // a shared set's blocks never change
  if (!b->dirty) {
    b->dirty = true;
    PutU16(b->Img() + kPageImageBytes + 2, static_cast<uint16_t>(index));
    PutU16(b->Img() + kPageImageBytes + 4, static_cast<uint16_t>(index + 1));
    P().dirtyData.push_back(b);
    return;
  }
  if (index < DirtyFrom(b)) PutU16(b->Img() + kPageImageBytes + 2, static_cast<uint16_t>(index));
  if (index + 1 > DirtyTo(b)) PutU16(b->Img() + kPageImageBytes + 4, static_cast<uint16_t>(index + 1));
}

// Records written to a single-user set that no other program may open (its
// own exclusive handle, no journal, not written through) stay in their
// blocks and reach the disk with the index pages, the data first
// (WriteBack); so do status words of records not yet written
// (KeepPartInBlock).  Every write to another set goes to the disk at once.
bool DefersWrites(const FileSetRec& fs) {
  return fs.net == nullptr && !fs.journaled && !fs.readOnly && fs.data.mode == kModeSingle &&
         !Engine().writeThrough && DataCaching(fs);
}

bool WriteBackData(PageBuf* b) {
  FileSetRec& fs = *b->owner;
  const auto len = static_cast<int64_t>(fs.D(0).size);
  const int64_t first = static_cast<int64_t>(b->page - 1) * RecordsPerBlock(fs) + 1;
  const uint32_t from = DirtyFrom(b);
  const uint32_t to = DirtyTo(b);
  assert(from < to && to <= DataCount(b));
  if (!IoWriteAt(fs.data, (first + from) * len, b->Img() + from * len,
                 static_cast<uint32_t>((to - from) * len)))
    return false;
  NoteOnDisk(b, to);
  return true;
}

// Writes all of the set's dirty data blocks, in file order: the data file
// grows front to back and never has a gap of records not yet written.  Runs
// whenever any of them is to be written, and before any index page of the
// set is.
bool WriteDirtyData(FileSetRec& fs) {
  std::vector<PageBuf*>& list = P().dirtyData;
  std::vector<PageBuf*> mine;
  for (PageBuf* b : list)
    if (b->owner == &fs && b->key == 0 && b->dirty) mine.push_back(b);
  std::sort(mine.begin(), mine.end(),
            [](const PageBuf* a, const PageBuf* b) { return a->page < b->page; });
  for (PageBuf* b : mine) {
    if (!b->dirty) continue;  // listed twice
    if (!WriteBackData(b)) return false;
    b->dirty = false;
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const PageBuf* b) { return b->owner == &fs || !b->dirty; }),
             list.end());
  return true;
}

// A whole-record write of record n kept in its block, when the set defers
// and the block is cached or n starts a new block at the end of the file.
// False: not taken (the caller writes to the disk); *ok: the outcome.
bool KeepInBlock(FileSetRec& fs, int64_t n, const void* buf, bool* ok) {
  assert(n >= 1);  // the header is never cached
  *ok = true;
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  const uint32_t index = IndexInBlock(fs, n);
  const int32_t page = BlockPageOf(fs, n);
  PageBuf* b = Peek(fs, 0, page);
  if (b == nullptr) {
    if (index != 0 || n != fs.D(0).allocated) return false;
    b = Victim();
    if (b == nullptr) return *ok = false, true;
    Own(b, fs, 0, page);
    SetDataCount(b, 0);
    SetDiskCount(b, 0);  // a new block at the end of the file
  }
  const uint32_t have = DataCount(b);
  if (index > have) return false;
  std::memcpy(b->Img() + index * len, buf, len);
  if (index == have) SetDataCount(b, have + 1);
  MarkDataDirty(b, index);
  Touch(b);
  return true;
}

// Part of a record (a status word) kept in its cached block on a set that
// defers, when the record has never reached the disk: a program stopped
// before the write-back then leaves no image of it in the file.  A record
// already in the file takes the change at once, so that a removal can
// never be undone by a crash.  False: not taken (the caller writes to the
// disk).
bool KeepPartInBlock(FileSetRec& fs, int64_t n, uint32_t at, const void* buf, uint32_t count) {
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  const uint32_t index = IndexInBlock(fs, n);
  PageBuf* b = Peek(fs, 0, BlockPageOf(fs, n));
  if (b == nullptr || index >= DataCount(b) || index < DiskCount(b)) return false;
  std::memcpy(b->Img() + index * len + at, buf, count);
  MarkDataDirty(b, index);
  Touch(b);
  return true;
}

// Loads the block of record n: its records from the first up to the last
// allocated one.  nullptr when the block cannot be read as a whole (the
// caller then reads the record alone; the engine status is left as it
// was), or after Fail() when no buffer could be freed.
PageBuf* LoadBlock(FileSetRec& fs, int32_t n) {
  const uint32_t per = RecordsPerBlock(fs);
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  const auto block = static_cast<uint32_t>(n - 1) / per;
  const int64_t first = static_cast<int64_t>(block) * per + 1;
  const int64_t last = std::min<int64_t>(first + per - 1, fs.D(0).allocated);
  if (last < n) return nullptr;
  PageBuf* b = Victim();
  if (b == nullptr) return nullptr;  // EngineOK false: a buffer could not be freed
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  const auto records = static_cast<uint32_t>(last - first + 1);
  if (!IoReadAt(fs.data, first * len, b->Img(), records * len)) {
    EngineOK = ok;
    EngineError = error;
    ClearDosFlags();
    return nullptr;
  }
  Own(b, fs, 0, static_cast<int32_t>(block) + 1);
  SetDataCount(b, records);
  SetDiskCount(b, records);
  Touch(b);
  return b;
}

// The lookup table sized for the pool's buffer count, holding its owned
// buffers.
void RebuildTable(Pool& p) {
  p.index.Reset(p.count);
  PageBuf* b = p.lru;
  for (uint32_t i = 0; i < p.count; ++i, b = b->next)
    if (b->owner != nullptr) p.index.Insert(b);
}

}  // namespace

uint32_t BufferBytes() { return sizeof(PageBuf); }
uint32_t BufferCount() { return P().count; }

uint32_t Reserve(int64_t reserve) {
  Pool& p = P();
  uint32_t added = 0;
  while (plat::MemAvail() >= static_cast<uint64_t>(std::max<int64_t>(reserve, 0)) + BufferBytes()) {
    void* mem = plat::MemAlloc(BufferBytes());
    if (mem == nullptr) break;
    auto* b = new (mem) PageBuf;  // default-initialised: the image is not zeroed
    if (p.lru == nullptr) {
      b->prev = b->next = b;
      p.lru = b;
    } else {
      LinkBefore(b, p.lru);
    }
    ++p.count;
    ++p.unowned;
    ++added;
  }
  if (p.count < kMinPageBuffers) {
    // Not enough: give back what this call took.
    for (uint32_t i = 0; i < added; ++i) {
      PageBuf* b = p.lru->prev;
      if (b == p.lru) {
        p.lru = nullptr;
      } else {
        Unlink(b);
      }
      b->~PageBuf();
      plat::MemFree(b, BufferBytes());
      --p.count;
      --p.unowned;
    }
    Fail(err::kNoCache);
    return p.count;
  }
  RebuildTable(p);  // for the new count
  return p.count;
}

uint32_t Shrink(uint32_t keep) {
  Pool& p = P();
  keep = std::max(keep, kMinPageBuffers);
  // The lists may still name buffers that have lost their owner since.
  const auto ownerless = [](const PageBuf* x) { return x->owner == nullptr; };
  p.dirtyData.erase(std::remove_if(p.dirtyData.begin(), p.dirtyData.end(), ownerless), p.dirtyData.end());
  PageBuf* b = p.lru;
  for (uint32_t seen = p.count; seen > 0 && p.count > keep && p.unowned > 0; --seen) {
    PageBuf* next = b->next;
    if (b->owner == nullptr) {
      if (b == p.lru) p.lru = next;
      Unlink(b);
      b->~PageBuf();
      plat::MemFree(b, BufferBytes());
      --p.count;
      --p.unowned;
    }
    b = next;
  }
  RebuildTable(p);
  return p.count;
}

void Release() {
  Pool& p = P();
  if (p.lru == nullptr) return;
  PageBuf* b = p.lru;
  for (uint32_t i = 0; i < p.count; ++i, b = b->next)
    if (b->dirty) WriteBack(b);  // an open set keeps its changes
  b = p.lru;
  for (uint32_t i = 0; i < p.count; ++i) {
    PageBuf* next = b->next;
    b->~PageBuf();
    plat::MemFree(b, BufferBytes());
    b = next;
  }
  p.lru = nullptr;
  p.count = 0;
  p.unowned = 0;
  p.index.Reset(0);
  p.dirtyData.clear();
}

PageBuf* Peek(FileSetRec& fs, int k, int32_t page) {
  return P().index.Find(&fs, k, page);
}

PageBuf* Get(FileSetRec& fs, int k, int32_t page) {
  if (page < 1 || page > fs.D(k).allocated) {
    Fail(err::kDamaged);
    return nullptr;
  }
  Pool& p = P();
  if (p.lru != nullptr) {
    PageBuf* mru = p.lru->prev;
    if (mru->owner == &fs && mru->page == page && mru->key == k && !mru->freeLink) return mru;
  }
  if (PageBuf* b = Peek(fs, k, page)) {
    if (b->freeLink) {  // a free page reached from the tree
      Fail(err::kDamaged);
      return nullptr;
    }
    Touch(b);
    return b;
  }
  PageBuf* b = Victim();
  if (b == nullptr) return nullptr;
  if (!Load(b, fs, k, page)) return nullptr;  // b stays unowned
  Own(b, fs, k, page);
  Touch(b);
  return b;
}

PageBuf* Claim(FileSetRec& fs, int k, int32_t page) {
  PageBuf* b = Peek(fs, k, page);
  if (b == nullptr) {
    b = Victim();
    if (b == nullptr) return nullptr;
    Own(b, fs, k, page);
  }
  Touch(b);
  b->freeLink = false;
  SetPCount(b->Img(), 0);
  SetPLeft(b->Img(), 0);
  return b;
}

bool Modify(FileSetRec& fs, PageBuf* b) {
  assert(b->owner == &fs);  // a buffer evicted under its holder, or another set's
  UnitNoteChange(fs);
  if (fs.unit && !UnitPageNoted(fs, b->key, b->page)) {
    if (MultiUser* mu = Engine().multiUser; mu != nullptr && !mu->JournalPage(fs, *b))
      return false;
    UnitNotePage(fs, b->key, b->page);
  }
  b->dirty = true;
  return true;
}

bool WriteBack(PageBuf* b) {
  if (!b->dirty || b->owner == nullptr) return true;
  FileSetRec& fs = *b->owner;
  if (!FlushJournal(fs)) return false;
  if (b->key == 0) return WriteDirtyData(fs);
  // No index page on the disk may name a record that is not there yet.
  if (!P().dirtyData.empty() && !WriteDirtyData(fs)) return false;
  const int64_t at = PageOffset(fs, b->key, b->page);
  bool ok;
  if (b->freeLink) {
    ok = IoWriteAt(fs.index, at, b->Img(), 4);
  } else {
    uint8_t disk[kPageImageBytes];
    const uint32_t n = PackPage(b->Img(), fs.D(b->key).keyLength, disk);
    ok = IoWriteAt(fs.index, at, disk, n);
  }
  if (ok) b->dirty = false;
  return ok;
}

bool Flush(FileSetRec& fs, int k) {
  bool ok = true;
  ForEachOwned([&](PageBuf* b) {
    if (b->owner == &fs && (k == 0 || b->key == k) && b->dirty && !WriteBack(b)) ok = false;
  });
  return ok;
}

void Drop(FileSetRec& fs, int k) {
  DropWhere(fs, [k](const PageBuf* b) { return k == 0 || b->key == k; });
}

}  // namespace isam::cache

namespace isam::cache {

bool ReadData(FileSetRec& fs, int32_t n, uint32_t at, void* out, uint32_t count) {
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  const int64_t offset = static_cast<int64_t>(n) * len + at;
  if (n < 1 || n > fs.D(0).allocated || !DataCaching(fs)) return IoReadAt(fs.data, offset, out, count);
  const uint32_t index = IndexInBlock(fs, n);
  PageBuf* b = Peek(fs, 0, BlockPageOf(fs, n));
  if (b != nullptr && index >= DataCount(b)) {
    // Loaded before the set grew to n: load it again (its changes first).
    if (!WriteBack(b)) return false;
    Forget(b);
    b = nullptr;
  }
  if (b == nullptr) {
    b = LoadBlock(fs, n);
    if (b == nullptr && !EngineOK) return false;
  }
  if (b == nullptr) return IoReadAt(fs.data, offset, out, count);
  Touch(b);
  std::memcpy(out, b->Img() + index * len + at, count);
  return true;
}

bool WriteData(FileSetRec& fs, int64_t offset, const void* buf, uint32_t count) {
  const uint32_t per = RecordsPerBlock(fs);
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  if (per == 0 || offset + count <= len) return IoWriteAt(fs.data, offset, buf, count);
  const int64_t n = offset / len;
  const auto at = static_cast<uint32_t>(offset % len);
  if (n < 1 || at + count > len) {
    // Not within one record (no caller writes so): the blocks touched are
    // written back and forgotten.
    const int64_t lastN = (offset + count - 1) / len;
    for (int64_t r = std::max<int64_t>(n, 1); r <= lastN; ++r) {
      if (PageBuf* c = Peek(fs, 0, BlockPageOf(fs, r))) {
        if (!WriteBack(c)) return false;
        Forget(c);
      }
    }
    return IoWriteAt(fs.data, offset, buf, count);
  }
  if (DefersWrites(fs)) {
    bool ok = true;
    if (at == 0 && count == len && KeepInBlock(fs, n, buf, &ok)) return ok;
    if (KeepPartInBlock(fs, n, at, buf, count)) return true;
  }
  if (!IoWriteAt(fs.data, offset, buf, count)) return false;
  PageBuf* b = Peek(fs, 0, BlockPageOf(fs, n));
  if (b == nullptr) return true;
  const uint32_t index = IndexInBlock(fs, n);
  const uint32_t have = DataCount(b);
  if (index < have) {
    std::memcpy(b->Img() + index * len + at, buf, count);
  } else if (index == have && at == 0 && count == len) {
    std::memcpy(b->Img() + index * len, buf, count);  // the block grows by this record
    SetDataCount(b, have + 1);
  }
  NoteOnDisk(b, index + 1);  // too high when records before it never reached the disk: safe
  return true;
}

bool FlushData(FileSetRec& fs) { return WriteDirtyData(fs); }

void DropData(FileSetRec& fs) {
  DropWhere(fs, [](const PageBuf* b) { return b->key == 0; });
}

}  // namespace isam::cache
