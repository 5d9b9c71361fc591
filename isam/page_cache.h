// The page cache: one pool of page buffers shared by every open file set,
// reserved by ReservePageCache from the platform's free memory.
//
// Layout.  The pool is three blocks taken from free memory at once: the
// page images (kBufferImageBytes each), the buffers' descriptions
// (PageBuf: owner, page, key, flags, clock state; 24 bytes each, apart from
// the images so that a lookup or a replacement never reads or writes the
// image of a page it does not use; a buffer's image is found from its index,
// PageBuf::Img), and a lookup table whose slots hold the
// page's identity (owner, key, page) and its buffer, so that a lookup
// compares within the table alone.  A buffer is first used in index order
// and its memory first touched then: what the cache makes resident grows
// with the pages it holds, not with its size.
//
// Replacement: a clock.  Every buffer handed out gets its "used" bit set and
// the pool's use count; on a miss a buffer without owner (one of a closed
// set, or one never used) is taken first, else the hand goes round the
// buffers clearing used bits and takes the first whose bit is clear,
// written back first when dirty.  A hit writes two fields of its own
// description and nothing else.
//
// Data-file blocks share the pool (key 0, see "Data-file blocks" below).
//
// Invariant: a page is in at most one buffer; a dirty buffer holds the only
// current image of its page.  Pointers returned stay valid until the next
// Get/Claim evicts them: the hand never takes one of the last
// kRecentGuard buffers handed out (with at least kMinPageBuffers buffers
// there is always another), and no operation holds more than 4 at once.
#pragma once
#include <cstdint>

#include "isam/fileset.h"
#include "isam/index_format.h"

namespace isam {

inline constexpr uint32_t kMinPageBuffers = 8;
inline constexpr uint32_t kRecentGuard = kMinPageBuffers - 1;
inline constexpr int kJournalSpareBytes = 8;
// A buffer's image: the expanded page (index_format.h), then 8 spare bytes
// that the journal writer may use to build a page entry in place (a
// data-file block keeps its record counts there).
inline constexpr uint32_t kBufferImageBytes = kPageImageBytes + kJournalSpareBytes;

struct PageBuf {
  FileSetRec* owner = nullptr;  // nullptr: free
  int32_t page = 0;
  uint8_t key = 0;
  bool dirty = false;
  bool freeLink = false;  // a freed page: only the 4-byte link is significant
  bool used = false;      // handed out since the clock's hand last passed
  uint64_t lastUse = 0;   // the pool's use count when last handed out
  // The buffer's image (kBufferImageBytes), the one of the same index in
  // the pool's image block.  Not zeroed: it is only read after Get() loaded
  // it or Claim() set its header.
  inline uint8_t* Img();
  inline const uint8_t* Img() const;
};

namespace cache {

// Where the pool's image and description blocks begin, set with the pool
// (Reserve, Shrink) and cleared by Release: kept here rather than in each
// description so that a description stays small and an image's address is
// one multiply away from it, with no call.  Nothing outside the cache
// writes it.
struct PoolBlocks {
  uint8_t* images = nullptr;
  PageBuf* bufs = nullptr;
};
inline PoolBlocks gPoolBlocks;

uint32_t Reserve(int64_t reserve);  // ReservePageCache
void Release();
// Writes back every changed page and keeps `keep` buffers (never fewer than
// kMinPageBuffers); the others go back to free memory, and with them every
// cached page (read again when next used).  Reserve takes them again.
// Returns the count; when a write-back fails the pool stays as it was.
uint32_t Shrink(uint32_t keep);
uint32_t BufferCount();
uint32_t BufferBytes();  // what one buffer takes from free memory (image, description, table)

// The page, loaded (and checked) when not cached.  nullptr after Fail().
PageBuf* Get(FileSetRec& fs, int k, int32_t page);
// The buffer of a cached page, or nullptr; no load, no change of order.
PageBuf* Peek(FileSetRec& fs, int k, int32_t page);
// A buffer for a page whose whole content the caller sets (a new or freed
// page): no read.  nullptr after Fail() (the evicted buffer's write-back).
PageBuf* Claim(FileSetRec& fs, int k, int32_t page);
// Called before a page image changes: journals its image the first time in
// a unit (isam/unit_state.h), marks it dirty.
bool Modify(FileSetRec& fs, PageBuf* b);

// The page area of page `page` of key k as the index file holds it (d.size
// bytes into disk, unchecked).  False after Fail().
bool ReadPageArea(FileSetRec& fs, int k, int32_t page, uint8_t* disk);

bool WriteBack(PageBuf* b);
// Writes every dirty page of the set (k = 0) or of key k.
bool Flush(FileSetRec& fs, int k = 0);
// Forgets the pages of the set (k = 0) or of key k without writing them.
void Drop(FileSetRec& fs, int k = 0);

// Data-file blocks.  Record n >= 1 of a set with record length L is record
// (n - 1) % R of block (n - 1) / R, R = kPageImageBytes / L; its buffer has
// key 0 and page block + 1.  Record 0 (the header) is never cached, nor are
// records longer than a page image, nor any record while the pool has fewer
// than kDataCacheMinBuffers buffers (the door's small cache stays for the
// index pages).  A block buffer holds the current image of the block's
// first records (how many: kept in the buffer's spare bytes).  Every write goes
// to the disk first and is then copied into the block (WriteData), except
// on a single-user set no other program may open (exclusive handle, no
// journal, not written through): there whole records stay in their
// blocks, which are then dirty, and reach the disk as index pages do
// (eviction, flush, close, release): all of the set's changed blocks
// together, in file order, and always before any index page of the set is
// written, so that the data file has no gaps and no index entry on the disk
// names a record that is not there.  A status word (RemoveRecord's chain
// link) waits in the block too when its record has never reached the disk;
// for a record the file holds it goes to the disk at once, so that a crash
// cannot bring a removed record back.  A station of a shared set forgets its
// blocks whenever its change slot says anything in the set changed
// (DropData, isam/shared/shared_lock.cc).
inline constexpr uint32_t kDataCacheMinBuffers = 32;

// count bytes at byte `at` of record n (at + count <= record length) into
// out: from the cached block, else read (and the block kept when caching is
// on).  False after Fail().
bool ReadData(FileSetRec& fs, int32_t n, uint32_t at, void* out, uint32_t count);
// Writes count bytes at byte offset of the data file, then brings a cached
// block holding them up to date.  False after Fail().
bool WriteData(FileSetRec& fs, int64_t offset, const void* buf, uint32_t count);
// Writes the set's changed data-file blocks.  False after Fail().
bool FlushData(FileSetRec& fs);
// Forgets the set's data-file blocks (a shared set's: never changed).
void DropData(FileSetRec& fs);

}  // namespace cache

const uint8_t* PageBuf::Img() const {
  const cache::PoolBlocks& blocks = cache::gPoolBlocks;
  return blocks.images + static_cast<size_t>(this - blocks.bufs) * kBufferImageBytes;
}
uint8_t* PageBuf::Img() { return const_cast<uint8_t*>(static_cast<const PageBuf*>(this)->Img()); }

}  // namespace isam
