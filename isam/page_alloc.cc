// Index page allocation through each key's free chain, rows added at the
// end of the index file when a key needs a page number beyond them.
#include "isam/headers.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/keys_internal.h"
#include "isam/unit_state.h"

namespace isam {
namespace {

constexpr uint32_t kLinkBytes = 4;

// A new row needs no zeroes on the disk on a set no other program can open,
// without journal or unit and not written through: its pages reach the file
// when they are written back (the host gives the gaps zeroes), and a stop
// before the close leaves the modified mark for the rebuild in any case.
bool DefersRows(const FileSetRec& fs) {
  return fs.net == nullptr && !fs.journaled && !fs.unit && !fs.readOnly &&
         fs.index.mode == kModeSingle && !Engine().writeThrough;
}

int64_t PageOffset(const FileSetRec& fs, int k, int32_t page) {
  return static_cast<int64_t>(page) * fs.rowSize + fs.D(k).rowOffset;
}

// The next link of free page n: from its cached buffer, else from the disk.
bool ReadLink(FileSetRec& fs, int k, int32_t n, int32_t* link) {
  if (const PageBuf* b = cache::Peek(fs, k, n)) {
    if (!b->freeLink) return Fail(err::kDamaged);  // in the tree and on the chain
    *link = GetI32(b->Img());
    return true;
  }
  uint8_t raw[kLinkBytes];
  if (!IoReadAt(fs.index, PageOffset(fs, k, n), raw, kLinkBytes)) return false;
  *link = GetI32(raw);
  return true;
}

}  // namespace

int32_t AllocPage(FileSetRec& fs, int k) {
  Descriptor& d = fs.D(k);
  const Descriptor before = d;
  int32_t n = 0;
  if (d.firstFree != kNoFree) {
    n = d.firstFree;
    int32_t link = 0;
    // A chain longer than its count runs in a cycle (or into the tree).
    if (n < 1 || n > d.allocated || d.freeCount < 1) return Fail(err::kDamaged), 0;
    if (!ReadLink(fs, k, n, &link)) return 0;
    if (link != kNoFree && (link < 1 || link > d.allocated || link == n))
      return Fail(err::kDamaged), 0;
    if (!JournalHeader(fs, k, before, link)) return 0;
    d.firstFree = link;
    --d.freeCount;
    d.slotReused = true;
  } else {
    if (d.allocated == INT32_MAX) return Fail(err::kShortWrite), 0;
    n = d.allocated + 1;
    if (n > fs.rowCount) {
      if (DefersRows(fs)) {
        fs.rowsDeferred = true;
      } else if (!FlushJournal(fs) ||
                 !IoZeroFill(fs.index, static_cast<int64_t>(n) * fs.rowSize,
                             static_cast<uint32_t>(fs.rowSize))) {
        return 0;
      }
      fs.rowCount = n;
    }
    if (!JournalHeader(fs, k)) return 0;
    d.allocated = n;
    d.slotReused = false;
  }
  d.headerDirty = true;
  PageBuf* b = cache::Claim(fs, k, n);
  if (b == nullptr) return 0;
  b->dirty = true;
  UnitNotePage(fs, k, n);  // a new page has no before-image worth keeping
  return n;
}

bool FreePage(FileSetRec& fs, int k, int32_t n) {
  if (!JournalHeader(fs, k)) return false;
  Descriptor& d = fs.D(k);
  PageBuf* b = cache::Peek(fs, k, n);
  // Inside a unit the page's image goes into the journal, so it is read
  // when it is not cached.
  if (b == nullptr) b = fs.unit ? cache::Get(fs, k, n) : cache::Claim(fs, k, n);
  if (b == nullptr) return false;
  if (!cache::Modify(fs, b)) return false;
  UnitNoteFreed(fs, k, n);
  b->freeLink = true;
  PutI32(b->Img(), d.firstFree);
  d.firstFree = n;
  ++d.freeCount;
  d.headerDirty = true;
  return true;
}

bool FillDeferredRows(FileSetRec& fs) {
  if (!fs.rowsDeferred) return true;
  const int64_t end = (static_cast<int64_t>(fs.rowCount) + 1) * fs.rowSize;
  uint32_t size = 0;
  if (!IoFileSize(fs.index, &size)) return false;
  if (size < end && !IoZeroFill(fs.index, size, static_cast<uint32_t>(end - size))) return false;
  fs.rowsDeferred = false;
  return true;
}

}  // namespace isam
