// The search from the root and the lookups built on it: FindExact,
// FindAtLeast, FindAfter, FindBefore, FindKeyRef, KeyPresent, KeyCount.
#include "isam/keys_internal.h"
#include "isam/op_scope.h"

namespace isam {
namespace {

// Tells a search that merely found nothing from a real failure. Callers replace a miss with their
// own error code but must let other errors through unchanged.
bool IsLookupMiss() { return EngineError == 0 || (EngineError >= 10200 && EngineError <= 10299); }

// FindAtLeast without the status reset: search (s, 0), step forward once
// when not found.  Fails with 10210.
bool AtLeast(FileSetRec& fs, int k, const PKey& s, RecNo& rec, std::string& key) {
  RecNo found = 0;
  switch (Search(fs, k, s.data(), 0, &found)) {
    case Found::Error:
      return false;
    case Found::Yes:
      rec = found;
      KeyOut(s.data(), key);
      return true;
    case Found::No:
      break;
  }
  if (Step(fs, k, true, rec, key)) return true;
  if (IsLookupMiss()) Fail(err::kNoKeyAtLeast);
  return false;
}

}  // namespace

// Key numbers run from 1 to keyCount. The caller passes its own error code, so the status shows
// which operation was given the bad number.
bool UsableKey(FileSet fs, int k, uint16_t keyNoError) {
  if (!IsOpenFileSet(fs)) return Fail(err::kNotOpen);
  if (k < 1 || k > fs->keyCount) return Fail(keyNoError);
  return true;
}

// Leaves the way down in d.path, which Step and AtCursor continue from. On a miss, levels with
// index 0 are dropped, so the cursor rests on the last entry below (s, r): indexes 2, 0, 0 leave
// depth 1 at root item 2. Depth 0 means that no entry is smaller. *rec is written only for
// Found::Yes.
Found Search(FileSetRec& fs, int k, const uint8_t* s, RecNo r, RecNo* rec) {
  Descriptor& d = fs.D(k);
  ClearCursor(d);
  int32_t page = d.root;
  while (page != 0) {
    const PageBuf* b = cache::Get(fs, k, page);
    if (b == nullptr) return Found::Error;
    bool found = false;
    const int i = BinSearch(b->Img(), s, r, d.duplicates, &found);
    // Pushed before the test for a hit, because the page holding the hit must be on the path too.
    if (!Push(d, page, i)) return Found::Error;
    if (found) {
      *rec = IRec(PItem(b->Img(), i));
      d.cursorValid = true;
      return Found::Yes;
    }
    page = PChildAt(b->Img(), i);
  }
  while (d.depth > 0 && d.path[d.depth - 1].index == 0) --d.depth;
  d.cursorValid = true;
  return Found::No;
}

Status FindExact(FileSet fs, int k, RecNo& rec, std::string_view key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoFindExact)) return;
    OpScope op(*fs, Op::FindExact);
    if (!op.ok()) return;
    const PKey s = MakeKey(key);
    RecNo found = 0;
    Found f = Search(*fs, k, s.data(), 0, &found);
    // With duplicates, entries are ordered by key and then record, so a search with record 0 can
    // stop just before the first equal key. One step forward reaches it, and the whole key is
    // compared because the step may land on a greater one.
    if (f == Found::No && fs->D(k).duplicates) {
      RecNo r = 0;
      std::string got;
      if (Step(*fs, k, true, r, got)) {
        if (got.size() == s[0] && std::memcmp(got.data(), s.data() + 1, s[0]) == 0) {
          found = r;
          f = Found::Yes;
        }
      } else if (!IsLookupMiss()) {
        return;
      }
      // The step's outcome is dropped here so that running off the end of the keys doesn't remain
      // as the status.
      Begin();
    }
    if (f == Found::Yes) {
      rec = found;
      return;
    }
    if (f == Found::No || IsLookupMiss()) Fail(err::kNoEqualKey);
  });
}

Status FindAtLeast(FileSet fs, int k, RecNo& rec, std::string& key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoFindAtLeast)) return;
    OpScope op(*fs, Op::FindAtLeast);
    if (!op.ok()) return;
    AtLeast(*fs, k, MakeKey(key), rec, key);
  });
}

Status FindAfter(FileSet fs, int k, RecNo& rec, std::string& key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoFindAfter)) return;
    OpScope op(*fs, Op::FindAfter);
    if (!op.ok()) return;
    // The smallest string above every string equal to the key.
    PKey s = MakeKey(key);
    // A shorter key gets a zero byte appended: "AB" becomes "AB\0", the next string in order. A
    // key of full length has no room for that, so its last byte is raised instead: "AB" becomes
    // "AC".
    if (s[0] < fs->D(k).keyLength) {
      s[++s[0]] = 0;
    } else {
      int i = s[0];
      while (i >= 1 && ++s[static_cast<size_t>(i)] == 0) --i;  // carry
      // Reached when every byte was 0xFF: no greater key can exist, so the tree isn't searched and
      // the cursor state is set by hand.
      if (i < 1) {
        fs->D(k).depth = 0;
        fs->D(k).cursorValid = true;
        return void(Fail(err::kNoGreaterKey));
      }
    }
    if (!AtLeast(*fs, k, s, rec, key) && EngineError == err::kNoKeyAtLeast)
      Fail(err::kNoGreaterKey);
  });
}

// Finds the first entry not below the key, then steps back once. With keys A, C and E, a search
// for D lands on E and returns C.
Status FindBefore(FileSet fs, int k, RecNo& rec, std::string& key) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoFindBefore)) return;
    OpScope op(*fs, Op::FindBefore);
    if (!op.ok()) return;
    // The intermediate hit goes into r and got, so the caller's rec and key aren't overwritten by
    // an entry that is not the answer.
    RecNo r = 0;
    std::string got;
    if (!AtLeast(*fs, k, MakeKey(key), r, got)) {
      // A miss only means that all keys are smaller. Its error is cleared and the step back still
      // runs; other errors end the operation.
      if (!IsLookupMiss()) return;
      Begin();
    }
    if (!Step(*fs, k, false, rec, key) && EngineError == err::kStartOfKey) Fail(err::kNoSmallerKey);
  });
}

// Looks for the exact pair of key and rec. If it is absent, a positive direction takes the next
// entry, a negative one the entry before, and 0 fails.
Status FindKeyRef(FileSet fs, int k, RecNo& rec, std::string& key, int direction) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoFindKeyRef)) return;
    OpScope op(*fs, Op::FindKeyRef);
    if (!op.ok()) return;
    const PKey s = MakeKey(key);
    RecNo found = 0;
    switch (Search(*fs, k, s.data(), rec, &found)) {
      case Found::Error:
        return;
      case Found::Yes:
        rec = found;
        return;
      case Found::No:
        break;
    }
    if (direction > 0) {
      Step(*fs, k, true, rec, key);
    } else if (direction < 0) {
      if (fs->D(k).depth == 0) return void(Fail(err::kStartOfKey));
      // No step back is needed: after a miss the cursor already rests on the nearest smaller
      // entry, and a step would skip it.
      AtCursor(*fs, k, rec, key);
    } else {
      Fail(err::kPairNotFound);
    }
  });
}

// Walks down by itself instead of calling Search, so the cursor stays where it was. present is
// false after a failure as well, so the status must be checked.
Status KeyPresent(FileSet fs, int k, RecNo rec, std::string_view key, bool& present) {
  present = false;
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoKeyPresent)) return;
    OpScope op(*fs, Op::KeyPresent);
    if (!op.ok()) return;
    const PKey s = MakeKey(key);
    const Descriptor& d = fs->D(k);
    int32_t page = d.root;
    for (int level = 0; page != 0; ++level) {
      // Bounds the descent, so that child links forming a loop in a damaged file can't keep it
      // running.
      if (level >= kMaxDepth) return void(Fail(err::kDamaged));
      const PageBuf* b = cache::Get(*fs, k, page);
      if (b == nullptr) return;
      bool found = false;
      const int i = BinSearch(b->Img(), s.data(), rec, d.duplicates, &found);
      if (found) {
        present = true;
        return;
      }
      page = PChildAt(b->Img(), i);
    }
  });
}

// Returns the counter that InsertKey and RemoveKey maintain in the descriptor, without reading the
// tree.
Status KeyCount(FileSet fs, int k, int32_t& count) {
  count = 0;
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoKeyCount)) return;
    OpScope op(*fs, Op::KeyCount);
    if (!op.ok()) return;
    count = fs->D(k).storedKeys;
  });
}

}  // namespace isam
