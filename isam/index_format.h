// Index file layout, byte by byte (all integers little-endian).
//
// The file is an array of rows of rowSize bytes; rowSize is the sum of the
// page sizes of all keys, page size = 62 * (key length + 9) + 6.  Key k owns
// bytes [rowOffset(k), rowOffset(k) + page size) of every row.
//   row 0:  key k's 26-byte header at its row offset; the rest zero.
//   row n:  page n of key k at n * rowSize + rowOffset(k).
//
// Key header (26 bytes):
//   0  4  first free page (-1 none)      12 4  page size
//   4  4  free page count                16 4  root page (0: key empty)
//   8  4  allocated pages                20 1  duplicates allowed (0/1)
//                                        21 1  reserved, 0
//                                        22 4  stored key count
//
// Index page:  0 2 item count (0..62)   2 4 leftmost child (0 in a leaf)
//              6 ... items, ascending, key length + 9 bytes each:
//                 0 4 record number   4 4 child page   8 1+kl key string
// Only 6 + count * (kl + 9) bytes of a page are written.  A free page holds
// the next free page number in its first 4 bytes.
//
// In memory (page buffers) every item takes kMemItem = 39 bytes (30 bytes of
// key room) whatever the key length, so one buffer shape serves every key;
// pages are expanded on read and packed on write.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/le_bytes.h"

namespace isam {

inline constexpr int kMaxItems = 62;          // 2 * order
inline constexpr int kOrder = 31;             // Wirth's N
inline constexpr int kUnderfull = kOrder - 1; // 30 items or fewer: repair
inline constexpr int kItemFixed = 9;          // record, child, length byte
inline constexpr int kPageFixed = 6;          // count + leftmost child
inline constexpr int kMemItem = kItemFixed + 30;  // 39
inline constexpr int kPageImageBytes = kPageFixed + kMaxItems * kMemItem;  // 2424
inline constexpr int kKeyHeaderBytes = 26;

inline constexpr int32_t PageSizeFor(int keyLength) {
  return kMaxItems * (keyLength + kItemFixed) + kPageFixed;
}
inline constexpr int DiskItem(int keyLength) { return keyLength + kItemFixed; }
// The key length (1..30, the key room of an item) whose page size this is,
// 0 when none is.
inline constexpr int KeyLengthOfPageSize(int32_t pageSize) {
  for (int n = 1; n <= kMemItem - kItemFixed; ++n)
    if (PageSizeFor(n) == pageSize) return n;
  return 0;
}

// Key header offsets.
inline constexpr int kKhFirstFree = 0;
inline constexpr int kKhFreeCount = 4;
inline constexpr int kKhAllocated = 8;
inline constexpr int kKhPageSize = 12;
inline constexpr int kKhRoot = 16;
inline constexpr int kKhDuplicates = 20;
inline constexpr int kKhKeyCount = 22;

// Item offsets.
inline constexpr int kItRec = 0;
inline constexpr int kItChild = 4;
inline constexpr int kItKey = 8;  // length byte, then the key bytes

// The integers of headers, pages and images (platform/le_bytes.h).
using plat::le::GetI32;
using plat::le::GetU16;
using plat::le::PutI32;
using plat::le::PutU16;

// Accessors of an expanded page image (items numbered 1..count).
inline int PCount(const uint8_t* pg) { return GetU16(pg); }
inline void SetPCount(uint8_t* pg, int n) { PutU16(pg, static_cast<uint16_t>(n)); }
inline int32_t PLeft(const uint8_t* pg) { return GetI32(pg + 2); }
inline void SetPLeft(uint8_t* pg, int32_t v) { PutI32(pg + 2, v); }
inline uint8_t* PItem(uint8_t* pg, int i) { return pg + kPageFixed + (i - 1) * kMemItem; }
inline const uint8_t* PItem(const uint8_t* pg, int i) {
  return pg + kPageFixed + (i - 1) * kMemItem;
}
inline int32_t IRec(const uint8_t* it) { return GetI32(it + kItRec); }
inline int32_t IChild(const uint8_t* it) { return GetI32(it + kItChild); }
inline void SetIChild(uint8_t* it, int32_t v) { PutI32(it + kItChild, v); }
inline const uint8_t* IKey(const uint8_t* it) { return it + kItKey; }
// Child page left of item i + 1: the leftmost child for i = 0.
inline int32_t PChildAt(const uint8_t* pg, int i) {
  return i == 0 ? PLeft(pg) : IChild(PItem(pg, i));
}
inline void SetPChildAt(uint8_t* pg, int i, int32_t v) {
  if (i == 0) SetPLeft(pg, v); else SetIChild(PItem(pg, i), v);
}

// Expands a page read from disk (page size bytes of key length kl) into an
// image; false when the page is damaged (count above 62, a key length byte
// above kl).  Bytes beyond a key's own length are copied as they are.
bool ExpandPage(const uint8_t* disk, int kl, uint8_t* image);
// Packs an image to the disk stride; returns the bytes to write
// (6 + count * (kl + 9)).
uint32_t PackPage(const uint8_t* image, int kl, uint8_t* disk);

}  // namespace isam
