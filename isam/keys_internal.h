// Shared pieces of the key operations: key strings, the comparison, the
// binary search of one page, the cursor path, page allocation.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/index_format.h"
#include "isam/page_cache.h"

namespace isam {

// A key string as items hold it: length byte, then up to 30 bytes.
using PKey = std::array<uint8_t, 1 + kMaxKeyLength>;

inline PKey MakeKey(std::string_view s) {
  PKey k{};
  const size_t n = s.size() > kMaxKeyLength ? kMaxKeyLength : s.size();
  k[0] = static_cast<uint8_t>(n);
  std::memcpy(k.data() + 1, s.data(), n);
  return k;
}

inline void KeyOut(const uint8_t* pk, std::string& out) {
  out.assign(reinterpret_cast<const char*>(pk + 1), pk[0]);
}

// The bytes of a and b as unsigned over n <= 30: negative, 0 or positive
// as memcmp, but inline and eight bytes a step (big-endian words compare as
// the bytes do) instead of a library call for every probe of a search.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

// Compares (s, r) with an item: bytes as unsigned over the shorter length,
// then the shorter first; with duplicates, equal strings by record number.
inline int Compare(const uint8_t* s, RecNo r, const uint8_t* item, bool dup) {
  const uint8_t* t = IKey(item);
  const int ls = s[0];
  const int lt = t[0];
  const int c = CompareKeyBytes(s + 1, t + 1, static_cast<size_t>(ls < lt ? ls : lt));
  if (c != 0) return c;
  if (ls != lt) return ls - lt;
  if (!dup) return 0;
  const RecNo ir = IRec(item);
  return r < ir ? -1 : (r > ir ? 1 : 0);
}

// Asks the processor for the key bytes of the items that the first
// kPrefetchSteps steps of a binary search over count items may compare,
// all at once: a page that is not in the processor's caches then costs
// about one wait for memory for those steps instead of one wait each.
inline constexpr int kPrefetchSteps = 2;
inline void PrefetchSearch(const uint8_t* pg, int count) {
  struct Range {
    int l, r;
  };
  Range ranges[(1 << kPrefetchSteps) - 1];
  int n = 0;
  ranges[n++] = {1, count};
  for (int i = 0; i < n; ++i) {
    const auto [l, r] = ranges[i];
    if (r < l) continue;
    const int m = (l + r) / 2;
    __builtin_prefetch(IKey(PItem(pg, m)));
    if (n + 2 <= static_cast<int>(std::size(ranges))) {
      ranges[n++] = {l, m - 1};
      ranges[n++] = {m + 1, r};
    }
  }
}

// The binary search of one page: returns m (found, *found = true) or R, the
// number of items smaller than (s, r).
inline int BinSearch(const uint8_t* pg, const uint8_t* s, RecNo r, bool dup, bool* found) {
  int L = 1;
  int R = PCount(pg);
  int m = 0;
  PrefetchSearch(pg, R);
  do {
    m = (L + R) / 2;
    const int c = Compare(s, r, PItem(pg, m), dup);
    if (c <= 0) R = m - 1;
    if (c >= 0) L = m + 1;
  } while (R >= L);
  *found = L - R > 1;
  return *found ? m : R;
}

// Handle and key number check of a key operation.
bool UsableKey(FileSet fs, int k, uint16_t keyNoError);

inline bool Push(Descriptor& d, int32_t page, int index) {
  if (d.depth >= kMaxDepth) return Fail(err::kDamaged);  // deeper than 8 levels
  d.path[d.depth].page = page;
  d.path[d.depth].index = static_cast<int16_t>(index);
  ++d.depth;
  return true;
}

inline void ClearCursor(Descriptor& d) {
  d.depth = 0;
  d.cursorValid = false;
}

enum class Found : uint8_t { Yes, No, Error };

// The search from the root that sets the cursor (on the entry found, or on
// the largest entry smaller than (s, r), depth 0 when none); *rec receives
// the entry's record number when found.
Found Search(FileSetRec& fs, int k, const uint8_t* s, RecNo r, RecNo* rec);
// Steps the cursor (no Begin, no handle checks): forward when next; fills
// rec/key.  Fails with 10250/10260 (and 10255/10265, recovery as the key's
// flag says).
bool Step(FileSetRec& fs, int k, bool next, RecNo& rec, std::string& key);
// The item the cursor stands on (depth > 0).
bool AtCursor(FileSetRec& fs, int k, RecNo& rec, std::string& key);

// A new page for key k (free chain first, else a new row when needed); its
// buffer is empty and dirty, and needs no image in a unit's journal.  0
// after Fail().
int32_t AllocPage(FileSetRec& fs, int k);
// Puts page n of key k on the key's free chain.
bool FreePage(FileSetRec& fs, int k, int32_t n);
// Makes the index file reach the end of its last row when AllocPage added
// rows without writing them (the set's pages all written back first).
bool FillDeferredRows(FileSetRec& fs);

}  // namespace isam
