#include "isam/page_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "isam/errors.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/unit_state.h"
#include "platform/memory.h"

namespace isam::cache {
namespace {

// One slot of the lookup table: the page's identity and its buffer, so that
// a probe compares here without reading the buffer.  owner nullptr: empty.
struct Slot {
  const FileSetRec* owner;
  int32_t page;
  uint32_t keyAndBuffer;  // key number << 24 | buffer index
};
constexpr uint32_t kBufferBits = 24;
constexpr uint32_t kMaxBuffers = (1u << kBufferBits) - 1;
constexpr uint32_t kBufferMask = kMaxBuffers;
constexpr uint32_t kFirstTableSlots = 64;
// What BufferBytes promises for a description (page_cache.h).
static_assert(sizeof(PageBuf) == 24);

// The lookup table: open addressing with linear probing over `cap` slots
// (at most twice the buffer count, at least twice the pages it holds),
// deletion by backward shift.  Its memory is one block taken with the
// pool for the largest table; only the slots in use so far are touched, the
// table doubling (and its entries placed again) as the cached pages grow.
class PageTable {
 public:
  // Takes over `mem` (room for maxCap slots, from the pool's block).
  void Reset(Slot* mem, uint32_t maxCap) {
    slots_ = mem;
    maxCap_ = maxCap;
    cap_ = 0;
    size_ = 0;
    if (mem != nullptr) Resize(std::min(maxCap, kFirstTableSlots));
  }
  void Clear() {
    if (slots_ != nullptr) std::fill(slots_, slots_ + cap_, Slot{nullptr, 0, 0});
    size_ = 0;
  }
  // The buffer index of a cached page, or -1.
  int64_t Find(const FileSetRec* fs, int k, int32_t page) const {
    if (cap_ == 0) return -1;
    const uint32_t key = static_cast<uint32_t>(k) << kBufferBits;
    for (uint32_t i = Home(fs, k, page);; i = Next(i)) {
      const Slot& s = slots_[i];
      if (s.owner == nullptr) return -1;
      if (s.page == page && s.owner == fs && (s.keyAndBuffer & ~kBufferMask) == key)
        return s.keyAndBuffer & kBufferMask;
    }
  }
  void Insert(const FileSetRec* fs, int k, int32_t page, uint32_t buffer) {
    if (2 * (size_ + 1) > cap_ && cap_ < maxCap_) Resize(std::min(maxCap_, 2 * cap_));
    Place(Slot{fs, page, static_cast<uint32_t>(k) << kBufferBits | buffer});
    ++size_;
  }
  void Erase(const FileSetRec* fs, int k, int32_t page) {
    uint32_t i = Home(fs, k, page);
    const uint32_t key = static_cast<uint32_t>(k) << kBufferBits;
    while (!(slots_[i].page == page && slots_[i].owner == fs &&
             (slots_[i].keyAndBuffer & ~kBufferMask) == key))
      i = Next(i);
    // Backward shift: pull later entries of the run into the gap.
    for (uint32_t j = Next(i); slots_[j].owner != nullptr; j = Next(j)) {
      const Slot& s = slots_[j];
      const uint32_t home = Home(s.owner, static_cast<int>(s.keyAndBuffer >> kBufferBits), s.page);
      if (Distance(home, j) >= Distance(i, j)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{nullptr, 0, 0};
    --size_;
  }

 private:
  uint32_t Home(const FileSetRec* fs, int k, int32_t page) const {
    uint64_t h = reinterpret_cast<uintptr_t>(fs) >> 4;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(page)) << 8 ^ static_cast<uint64_t>(k);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(((h >> 32) * cap_) >> 32);  // h's top bits scaled to cap_
  }
  uint32_t Next(uint32_t i) const { return i + 1 == cap_ ? 0 : i + 1; }
  uint32_t Distance(uint32_t from, uint32_t to) const {
    return to >= from ? to - from : to + cap_ - from;
  }
  void Place(const Slot& s) {
    uint32_t i = Home(s.owner, static_cast<int>(s.keyAndBuffer >> kBufferBits), s.page);
    while (slots_[i].owner != nullptr) i = Next(i);
    slots_[i] = s;
  }
  void Resize(uint32_t cap) {
    std::vector<Slot> live;
    live.reserve(size_);
    for (uint32_t i = 0; i < cap_; ++i)
      if (slots_[i].owner != nullptr) live.push_back(slots_[i]);
    cap_ = cap;
    std::fill(slots_, slots_ + cap_, Slot{nullptr, 0, 0});
    for (const Slot& s : live) Place(s);
  }
  Slot* slots_ = nullptr;
  uint32_t maxCap_ = 0;
  uint32_t cap_ = 0;
  uint32_t size_ = 0;
};

struct Pool {
  // The three blocks (page_cache.h: the images' and descriptions' in
  // gPoolBlocks); `count` buffers, of which the first `first` have been
  // used (their descriptions constructed).
  Slot* slotMem = nullptr;
  uint32_t count = 0;
  uint32_t first = 0;
  uint32_t maxSlots = 0;
  uint32_t unowned = 0;            // buffers without an owner, never used ones included
  std::vector<uint32_t> freeBufs;  // used buffers that lost their owner
  uint32_t hand = 0;               // the clock's hand
  uint64_t uses = 0;               // buffers handed out so far
  PageBuf* last = nullptr;         // the one handed out last
  PageTable index;
  // Data blocks that became dirty since they were last written (entries
  // may since be clean or reused: checked when used).
  std::vector<PageBuf*> dirtyData;
};

Pool& P() {
  static Pool pool;
  return pool;
}

uint32_t IndexOf(const PageBuf* b) { return static_cast<uint32_t>(b - gPoolBlocks.bufs); }

// Hands b out: its used bit and the use count (the clock's view of it).
void Touch(PageBuf* b) {
  Pool& p = P();
  b->used = true;
  b->lastUse = ++p.uses;
  p.last = b;
}

// Calls fn for every buffer with an owner.
template <class Fn>
void ForEachOwned(Fn fn) {
  Pool& p = P();
  for (uint32_t i = 0; i < p.first && p.count - p.unowned > 0; ++i)
    if (gPoolBlocks.bufs[i].owner != nullptr) fn(&gPoolBlocks.bufs[i]);
}

// b loses its owner and its page; keep: the caller takes it at once (else
// it joins the buffers without owner).
void Forget(PageBuf* b, bool keep = false) {
  Pool& p = P();
  if (b->owner == nullptr) return;
  assert(p.unowned < p.count);
  p.index.Erase(b->owner, b->key, b->page);
  b->owner = nullptr;
  b->dirty = false;
  b->freeLink = false;
  b->used = false;
  if (p.last == b) p.last = nullptr;
  ++p.unowned;
  if (!keep) p.freeBufs.push_back(IndexOf(b));
}

// The buffer to reuse: one without owner first (one given up, else one
// never used), else the clock's choice (written back when dirty).  The
// buffer returned has no owner.  nullptr after Fail().
PageBuf* Victim() {
  Pool& p = P();
  if (p.count == 0) {
    Fail(err::kNoCache);
    return nullptr;
  }
  if (!p.freeBufs.empty()) {
    PageBuf* b = &gPoolBlocks.bufs[p.freeBufs.back()];
    p.freeBufs.pop_back();
    return b;
  }
  if (p.first < p.count) {
    PageBuf* b = new (&gPoolBlocks.bufs[p.first]) PageBuf;
    ++p.first;
    return b;
  }
  // Every buffer has an owner.  At most kRecentGuard of them are guarded,
  // so two rounds of the hand find one.
  for (;;) {
    PageBuf* b = &gPoolBlocks.bufs[p.hand];
    p.hand = p.hand + 1 == p.count ? 0 : p.hand + 1;
    if (p.uses - b->lastUse < kRecentGuard) continue;
    if (b->used) {
      b->used = false;
      continue;
    }
    if (b->dirty && !WriteBack(b)) return nullptr;
    Forget(b, true);
    return b;
  }
}

// A buffer that Victim gave and that is not used after all.
void GiveBack(PageBuf* b) { P().freeBufs.push_back(IndexOf(b)); }

void Own(PageBuf* b, FileSetRec& fs, int k, int32_t page) {
  Pool& p = P();
  // A page in two buffers would have two diverging images, one of which
  // overwrites the other on the disk.
  assert(b->owner == nullptr && p.unowned > 0);
  assert(p.index.Find(&fs, k, page) < 0);
  b->owner = &fs;
  b->key = static_cast<uint8_t>(k);
  b->page = page;
  b->dirty = false;
  b->freeLink = false;
  --p.unowned;
  p.index.Insert(&fs, k, page, IndexOf(b));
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

}  // namespace

bool ReadPageArea(FileSetRec& fs, int k, int32_t page, uint8_t* disk) {
  const Descriptor& d = fs.D(k);
  if (!fs.rowsDeferred)
    return IoReadAt(fs.index, PageOffset(fs, k, page), disk, static_cast<uint32_t>(d.size));
  // The area may run past the end of a file whose last rows were never
  // written whole: what is not there reads as the zeroes of a new row.
  uint16_t got = 0;
  const auto size = static_cast<uint16_t>(d.size);
  if (!IoReadUpTo(fs.index, PageOffset(fs, k, page), disk, size, &got)) return false;
  std::memset(disk + got, 0, size - got);
  return true;
}

namespace {

bool Load(PageBuf* b, FileSetRec& fs, int k, int32_t page) {
  const Descriptor& d = fs.D(k);
  uint8_t disk[kPageImageBytes];
  if (!ReadPageArea(fs, k, page, disk)) return false;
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
    GiveBack(b);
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

// The slots of the largest table for n buffers: two a buffer, as
// BufferBytes counts them.
uint32_t TableSlots(uint32_t n) { return 2 * n; }

// Frees the pool's blocks; every buffer's page is forgotten unwritten.
void FreePool(Pool& p) {
  if (p.count == 0) return;
  for (uint32_t i = 0; i < p.first; ++i) gPoolBlocks.bufs[i].~PageBuf();
  plat::MemFree(gPoolBlocks.images, static_cast<size_t>(p.count) * kBufferImageBytes);
  plat::MemFree(gPoolBlocks.bufs, static_cast<size_t>(p.count) * sizeof(PageBuf));
  plat::MemFree(p.slotMem, static_cast<size_t>(p.maxSlots) * sizeof(Slot));
  p = Pool{};
  gPoolBlocks = PoolBlocks{};
}

// A pool of n buffers in three new blocks; false (nothing taken) when one
// of them cannot be had.
bool MakePool(Pool& p, uint32_t n) {
  const uint32_t slots = TableSlots(n);
  auto* images = static_cast<uint8_t*>(plat::MemAlloc(static_cast<size_t>(n) * kBufferImageBytes));
  auto* bufs = static_cast<PageBuf*>(plat::MemAlloc(static_cast<size_t>(n) * sizeof(PageBuf)));
  auto* slotMem = static_cast<Slot*>(plat::MemAlloc(static_cast<size_t>(slots) * sizeof(Slot)));
  if (images == nullptr || bufs == nullptr || slotMem == nullptr) {
    plat::MemFree(images, static_cast<size_t>(n) * kBufferImageBytes);
    plat::MemFree(bufs, static_cast<size_t>(n) * sizeof(PageBuf));
    plat::MemFree(slotMem, static_cast<size_t>(slots) * sizeof(Slot));
    return false;
  }
  p = Pool{};
  gPoolBlocks.images = images;
  gPoolBlocks.bufs = bufs;
  p.slotMem = slotMem;
  p.count = p.unowned = n;
  p.maxSlots = slots;
  p.index.Reset(slotMem, slots);
  return true;
}

// Writes back every dirty buffer; false (after Fail()) at the first that
// cannot be written.
bool WriteBackAll() {
  bool ok = true;
  ForEachOwned([&](PageBuf* b) {
    if (ok && b->dirty && !WriteBack(b)) ok = false;
  });
  return ok;
}

// The pool made again with n buffers (the blocks of the old one given back
// first), every page written back before: false when that fails, the pool
// left as it was.  Fewer than kMinPageBuffers are never kept: with too
// little memory the old count stays.
bool Remake(uint32_t n) {
  Pool& p = P();
  if (!WriteBackAll()) return false;
  const uint32_t old = p.count;
  FreePool(p);
  if (n >= kMinPageBuffers && MakePool(p, n)) return true;
  if (old > 0) MakePool(p, old);
  return true;
}

// How many buffers free memory gives while `reserve` bytes stay free.
uint32_t BuffersFor(int64_t reserve) {
  const uint64_t avail = plat::MemAvail();
  const uint64_t keep = static_cast<uint64_t>(std::max<int64_t>(reserve, 0));
  if (avail < keep) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>((avail - keep) / BufferBytes(), kMaxBuffers));
}

}  // namespace

uint32_t BufferBytes() {
  return kBufferImageBytes + sizeof(PageBuf) + 2 * sizeof(Slot);
}
uint32_t BufferCount() { return P().count; }

uint32_t Reserve(int64_t reserve) {
  Pool& p = P();
  // A second reservation adds to the first: the pool is made again with
  // all the buffers, the old ones' blocks given back first.
  const uint32_t more = BuffersFor(reserve);
  if (p.count > 0 && more == 0) return p.count;
  const uint64_t total = p.count + static_cast<uint64_t>(more);
  if (total < kMinPageBuffers) {
    Fail(err::kNoCache);
    return p.count;
  }
  if (!Remake(static_cast<uint32_t>(std::min<uint64_t>(total, kMaxBuffers)))) return p.count;
  if (p.count < kMinPageBuffers) Fail(err::kNoCache);
  return p.count;
}

uint32_t Shrink(uint32_t keep) {
  Pool& p = P();
  keep = std::max(keep, kMinPageBuffers);
  if (keep >= p.count) return p.count;
  Remake(keep);
  return p.count;
}

void Release() {
  Pool& p = P();
  WriteBackAll();  // an open set keeps its changes (a failure: they are lost)
  FreePool(p);
}

PageBuf* Peek(FileSetRec& fs, int k, int32_t page) {
  const int64_t i = P().index.Find(&fs, k, page);
  return i < 0 ? nullptr : &gPoolBlocks.bufs[i];
}

PageBuf* Get(FileSetRec& fs, int k, int32_t page) {
  if (page < 1 || page > fs.D(k).allocated) {
    Fail(err::kDamaged);
    return nullptr;
  }
  if (PageBuf* last = P().last;
      last != nullptr && last->owner == &fs && last->page == page && last->key == k && !last->freeLink)
    return last;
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
  if (!Load(b, fs, k, page)) {
    GiveBack(b);
    return nullptr;
  }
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
