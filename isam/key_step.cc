// The key cursor: StepNext, StepPrev, ResetCursor and cursor recovery.
#include "isam/keys_internal.h"
#include "isam/op_scope.h"

namespace isam {
namespace {

// Count of the page on the cursor path at level i.
bool CountAt(FileSetRec& fs, int k, int level, int* count) {
  // The page is fetched again by number at each use, since a later Get may give its buffer to
  // another page.
  const PageBuf* b = cache::Get(fs, k, fs.D(k).path[static_cast<size_t>(level)].page);
  if (b == nullptr) return false;
  *count = PCount(b->Img());
  return true;
}

// The last path entry holds the item the cursor stands on. In the entries before it, index i means
// the path went down through child i, which lies between items i and i + 1. Depth 0 stands outside
// the entries, so the walk starts at the root.
bool StepForward(FileSetRec& fs, int k, RecNo& rec, std::string& key) {
  Descriptor& d = fs.D(k);
  int32_t page = d.root;
  if (d.depth > 0) {
    CursorEntry& top = d.path[d.depth - 1u];
    const PageBuf* b = cache::Get(fs, k, top.page);
    if (b == nullptr) return false;
    const int count = PCount(b->Img());
    if (top.index > count) return Fail(err::kDamaged);
    if (PLeft(b->Img()) == 0 && top.index < count) {
      // In a leaf with an item after the cursor: that item is the next entry.
      ++top.index;
      const uint8_t* it = PItem(b->Img(), top.index);
      rec = IRec(it);
      KeyOut(IKey(it), key);
      return true;
    }
    // In an inner page the next entry is the leftmost one under the child right of the item. In a
    // leaf whose last item was reached this child is 0, and the descent is skipped.
    page = PChildAt(b->Img(), top.index);
  }
  while (page != 0) {
    const PageBuf* b = cache::Get(fs, k, page);
    if (b == nullptr || !Push(d, page, 0)) return false;
    page = PLeft(b->Img());
  }
  int count = 0;
  // Leave the pages that are used up: from item 3 of 3 in a leaf under child 1 of its parent, the
  // leaf is popped and the parent's item 2 comes next.
  while (d.depth >= 2) {
    if (!CountAt(fs, k, d.depth - 1, &count)) return false;
    if (d.path[d.depth - 1u].index < count) break;
    --d.depth;
  }
  if (d.depth > 0 && CountAt(fs, k, d.depth - 1, &count) &&
      d.path[d.depth - 1u].index < count) {
    ++d.path[d.depth - 1u].index;
    return AtCursor(fs, k, rec, key);
  }
  // A failed CountAt also ends up here; its error must not turn into end of key, nor the cursor be
  // reset.
  if (!EngineOK) return false;
  // The cursor stays valid at depth 0, so another step forward starts again at the first entry.
  d.depth = 0;
  return Fail(err::kEndOfKey);
}

// With depth 0 the descent takes the last child of each page and so ends on the key's last entry.
bool StepBackward(FileSetRec& fs, int k, RecNo& rec, std::string& key) {
  Descriptor& d = fs.D(k);
  int32_t page = d.root;
  if (d.depth > 0) {
    CursorEntry& top = d.path[d.depth - 1u];
    const PageBuf* b = cache::Get(fs, k, top.page);
    if (b == nullptr) return false;
    if (top.index < 1 || top.index > PCount(b->Img())) return Fail(err::kDamaged);
    // The child left of item i has index i - 1. In a leaf the lowered index is itself the previous
    // item, or 0 when the leaf has none left.
    --top.index;
    page = PChildAt(b->Img(), top.index);
  }
  while (page != 0) {
    const PageBuf* b = cache::Get(fs, k, page);
    if (b == nullptr) return false;
    const int count = PCount(b->Img());
    if (!Push(d, page, count)) return false;
    page = PChildAt(b->Img(), count);
  }
  while (d.depth >= 2 && d.path[d.depth - 1u].index == 0) --d.depth;
  // No index changes after climbing, unlike forwards: a parent left through child 2 has its item 2
  // as the predecessor.
  if (d.depth > 0 && d.path[d.depth - 1u].index > 0) return AtCursor(fs, k, rec, key);
  d.depth = 0;
  return Fail(err::kStartOfKey);
}

}  // namespace

// Needs depth > 0, as path[depth - 1] is read unchecked. The index is checked against the page's
// present count before the item is read.
bool AtCursor(FileSetRec& fs, int k, RecNo& rec, std::string& key) {
  const Descriptor& d = fs.D(k);
  const CursorEntry& top = d.path[d.depth - 1u];
  const PageBuf* b = cache::Get(fs, k, top.page);
  if (b == nullptr) return false;
  if (top.index < 1 || top.index > PCount(b->Img())) return Fail(err::kDamaged);
  const uint8_t* it = PItem(b->Img(), top.index);
  rec = IRec(it);
  KeyOut(IKey(it), key);
  return true;
}

bool Step(FileSetRec& fs, int k, bool next, RecNo& rec, std::string& key) {
  Descriptor& d = fs.D(k);
  if (!d.cursorValid) {
    // Without recovery rec and key are not looked at; with it they are input and must still hold
    // the entry last returned.
    if (!d.cursorRecovery) return Fail(next ? err::kNextNotValid : err::kPrevNotValid);
    // Re-find the caller's last entry; backwards, a vanished entry's
    // predecessor is the answer.
    const PKey s = MakeKey(key);
    RecNo found = 0;
    const Found f = Search(fs, k, s.data(), rec, &found);
    if (f == Found::Error) return false;
    // Forwards a vanished entry needs no special case: with A and C left of A, B, C, Search stops
    // on A and the step gives C. Backwards A is already the answer, and a step would skip it.
    if (f == Found::No && !next) {
      if (d.depth == 0) return Fail(err::kStartOfKey);
      return AtCursor(fs, k, rec, key);
    }
  }
  // Set before stepping, so running off either end still leaves a usable cursor.
  d.cursorValid = true;
  return next ? StepForward(fs, k, rec, key) : StepBackward(fs, k, rec, key);
}

Status StepNext(FileSet fs, int k, RecNo& rec, std::string& key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoStepNext)) return;
    // Constructed only after UsableKey has passed the handle, which is dereferenced here; its
    // destructor leaves the set after the step.
    OpScope op(*fs, Op::StepNext);
    if (!op.ok()) return;
    Step(*fs, k, true, rec, key);
  });
}

Status StepPrev(FileSet fs, int k, RecNo& rec, std::string& key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoStepPrev)) return;
    OpScope op(*fs, Op::StepPrev);
    if (!op.ok()) return;
    Step(*fs, k, false, rec, key);
  });
}

Status ResetCursor(FileSet fs, int k) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoReset)) return;
    // Depth 0 with a valid cursor lets StepNext give the first entry and StepPrev the last,
    // without a search.
    fs->D(k).depth = 0;
    fs->D(k).cursorValid = true;
  });
}

Status SetCursorRecovery(FileSet fs, int k, bool on) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, on ? err::kKeyNoRecoveryOn : err::kKeyNoRecoveryOff)) return;
    // Step reads this flag only when the cursor is not valid; a valid cursor steps the same either
    // way.
    fs->D(k).cursorRecovery = on;
  });
}

Status CursorRecovery(FileSet fs, int k, bool& on) {
  on = false;
  return RunOperation([&] {
    if (UsableKey(fs, k, err::kKeyNoRecoveryQuery)) on = fs->D(k).cursorRecovery;
  });
}

}  // namespace isam
