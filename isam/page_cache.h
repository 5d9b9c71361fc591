// The page cache: one pool of page buffers shared by every open file set,
// allocated by ReservePageCache from the platform's free memory.
//
// Order: the buffers form a circular doubly linked list in recency order;
// `lru` is the least recently used buffer and lru->prev the most recently
// used.  Every buffer handed out is moved to the most-recently-used place.
// On a miss a buffer without owner (one of a closed set, or never used) is
// taken first, else the least recently used one, written back first when
// dirty.  A lookup table finds a cached page without walking the list (the
// walk from the most recently used buffer backwards would find the same one).
//
// Invariant: a page is in at most one buffer; a dirty buffer holds the only
// current image of its page.  Pointers returned stay valid until the next
// Get/Claim evicts them: with at least 8 buffers and the least-recently-used
// rule, the last 7 buffers handed out are never the ones evicted, and no
// operation holds more than 4 at once.
#pragma once
#include <array>
#include <cstdint>

#include "isam/fileset.h"
#include "isam/index_format.h"

namespace isam {

inline constexpr uint32_t kMinPageBuffers = 8;
inline constexpr int kJournalSpareBytes = 8;

struct PageBuf {
  // The expanded page image (index_format.h), then 8 spare bytes that the
  // journal writer may use to build a page entry in place.
  // Not zeroed: a buffer's image is only read after Get() loaded it or
  // Claim() set its header, and untouched memory stays unbacked.
  alignas(8) std::array<uint8_t, kPageImageBytes + kJournalSpareBytes> image;
  FileSetRec* owner = nullptr;  // nullptr: free
  int32_t page = 0;
  uint8_t key = 0;
  bool dirty = false;
  bool journaled = false;  // before-image already in this operation's journal
  bool freeLink = false;   // a freed page: only the 4-byte link is significant
  PageBuf* prev = nullptr;
  PageBuf* next = nullptr;
  uint8_t* Img() { return image.data(); }
  const uint8_t* Img() const { return image.data(); }
};

namespace cache {

uint32_t Reserve(int64_t reserve);  // ReservePageCache
void Release();
uint32_t BufferCount();
uint32_t BufferBytes();  // what one buffer takes from free memory

// The page, loaded (and checked) when not cached.  nullptr after Fail().
PageBuf* Get(FileSetRec& fs, int k, int32_t page);
// The buffer of a cached page, or nullptr; no load, no change of order.
PageBuf* Peek(FileSetRec& fs, int k, int32_t page);
// A buffer for a page whose whole content the caller sets (a new or freed
// page): no read.  nullptr after Fail() (the evicted buffer's write-back).
PageBuf* Claim(FileSetRec& fs, int k, int32_t page);
// Called before a page image changes: journals it when needed, marks dirty.
bool Modify(FileSetRec& fs, PageBuf* b);

bool WriteBack(PageBuf* b);
// Writes every dirty page of the set (k = 0) or of key k.
bool Flush(FileSetRec& fs, int k = 0);
// Forgets the pages of the set (k = 0) or of key k without writing them.
void Drop(FileSetRec& fs, int k = 0);
// Flags a buffer as journaled in the current operation, and clears the flag
// of every buffer of the set so flagged (end of an operation).
void MarkJournaled(PageBuf* b);
void ClearJournaled(FileSetRec& fs);

}  // namespace cache
}  // namespace isam
