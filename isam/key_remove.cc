// RemoveKey: Wirth's B-tree deletion of order 31.
//
// An entry in a leaf is taken out; one in an inner page is replaced by its
// predecessor (the last item of the rightmost leaf below the child left of
// it).  A page left with 30 items or fewer is repaired from its parent c,
// where it is the child of item s:
//   * with a right sibling b, k := (count(b) - 30) div 2; c's item s + 1
//     comes down to the page, and for k > 0 b's first k - 1 items follow and
//     b's item k goes up in its place; for k <= 0 b is merged in and freed;
//   * else with the left sibling b mirrored; for k <= 0 the page is merged
//     into b and freed.
// A merge takes an item out of c, which may leave c under-full in turn.  A
// root left without items gives way to its leftmost child.
#include "isam/headers.h"
#include "isam/keys_internal.h"
#include "isam/op_scope.h"

namespace isam {
namespace {

struct Level {
  int32_t page;
  int pos;  // the child of item pos was taken down (0 = leftmost)
};

void RemoveItem(uint8_t* pg, int i) {
  const int count = PCount(pg);
  std::memmove(PItem(pg, i), PItem(pg, i + 1), static_cast<size_t>(count - i) * kMemItem);
  SetPCount(pg, count - 1);
}

void CopyItem(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, kMemItem); }

bool Underfull(const uint8_t* pg) { return PCount(pg) <= kUnderfull; }

// The under-full page a, its sibling b (right or left) and their parent,
// fetched and marked as changing, with the counts and the k of the rules
// above.
struct Siblings {
  uint8_t* a;
  uint8_t* b;
  int na;  // count(a)
  int mb;  // count(b)
  int kk;  // (count(b) - 30) div 2: items b can give; <= 0 means merge
};

bool FetchSiblings(FileSetRec& fs, int k, PageBuf* cb, int32_t aPage, int32_t bPage,
                   Siblings* out) {
  PageBuf* ab = cache::Get(fs, k, aPage);
  PageBuf* bb = cache::Get(fs, k, bPage);
  if (ab == nullptr || bb == nullptr) return false;
  if (!cache::Modify(fs, cb) || !cache::Modify(fs, ab) || !cache::Modify(fs, bb)) return false;
  out->a = ab->Img();
  out->b = bb->Img();
  out->na = PCount(out->a);
  out->mb = PCount(out->b);
  out->kk = (out->mb - kUnderfull) / 2;
  return true;
}

// Repairs page a (child of item s of c).  *under: c is under-full now.
bool Repair(FileSetRec& fs, int k, int32_t cPage, int s, bool* under) {
  *under = false;
  PageBuf* cb = cache::Get(fs, k, cPage);
  if (cb == nullptr) return false;
  uint8_t* c = cb->Img();
  const int mc = PCount(c);
  if (s > mc) return Fail(err::kDamaged);
  const int32_t aPage = PChildAt(c, s);
  if (s < mc) {
    const int32_t bPage = IChild(PItem(c, s + 1));
    Siblings sib;
    if (!FetchSiblings(fs, k, cb, aPage, bPage, &sib)) return false;
    const auto [a, b, na, mb, kk] = sib;
    CopyItem(PItem(a, na + 1), PItem(c, s + 1));
    SetIChild(PItem(a, na + 1), PLeft(b));
    if (kk > 0) {
      for (int i = 1; i <= kk - 1; ++i) CopyItem(PItem(a, na + 1 + i), PItem(b, i));
      CopyItem(PItem(c, s + 1), PItem(b, kk));
      SetIChild(PItem(c, s + 1), bPage);
      SetPLeft(b, IChild(PItem(b, kk)));
      std::memmove(PItem(b, 1), PItem(b, kk + 1), static_cast<size_t>(mb - kk) * kMemItem);
      SetPCount(b, mb - kk);
      SetPCount(a, na + kk);
      return true;
    }
    for (int i = 1; i <= mb; ++i) CopyItem(PItem(a, na + 1 + i), PItem(b, i));
    SetPCount(a, na + 1 + mb);
    RemoveItem(c, s + 1);
    *under = Underfull(c);
    return FreePage(fs, k, bPage);
  }
  const int32_t bPage = PChildAt(c, s - 1);
  Siblings sib;
  if (!FetchSiblings(fs, k, cb, aPage, bPage, &sib)) return false;
  const auto [a, b, na, mb, kk] = sib;
  if (kk > 0) {
    std::memmove(PItem(a, kk + 1), PItem(a, 1), static_cast<size_t>(na) * kMemItem);
    CopyItem(PItem(a, kk), PItem(c, s));
    SetIChild(PItem(a, kk), PLeft(a));
    for (int i = 1; i <= kk - 1; ++i) CopyItem(PItem(a, i), PItem(b, mb - kk + 1 + i));
    const int up = mb - kk + 1;  // b's item just before those moved
    SetPLeft(a, IChild(PItem(b, up)));
    CopyItem(PItem(c, s), PItem(b, up));
    SetIChild(PItem(c, s), aPage);
    SetPCount(b, mb - kk);
    SetPCount(a, na + kk);
    return true;
  }
  CopyItem(PItem(b, mb + 1), PItem(c, s));
  SetIChild(PItem(b, mb + 1), PLeft(a));
  for (int i = 1; i <= na; ++i) CopyItem(PItem(b, mb + 1 + i), PItem(a, i));
  SetPCount(b, mb + 1 + na);
  RemoveItem(c, s);
  *under = Underfull(c);
  return FreePage(fs, k, aPage);
}

// Takes the entry out; fills the path down to the page that lost an item.
bool TakeOut(FileSetRec& fs, int k, const PKey& s, RecNo rec, Level* path, int* depth,
             bool* under) {
  Descriptor& d = fs.D(k);
  *depth = 0;
  for (int32_t page = d.root; page != 0;) {
    if (*depth >= kMaxDepth) return Fail(err::kDamaged);
    PageBuf* b = cache::Get(fs, k, page);
    if (b == nullptr) return false;
    bool found = false;
    const int i = BinSearch(b->Img(), s.data(), rec, d.duplicates, &found);
    if (!found) {
      path[(*depth)++] = Level{page, i};
      page = PChildAt(b->Img(), i);
      continue;
    }
    const int m = i;
    path[(*depth)++] = Level{page, m - 1};
    int32_t q = PChildAt(b->Img(), m - 1);
    if (q == 0) {  // a leaf
      if (!cache::Modify(fs, b)) return false;
      RemoveItem(b->Img(), m);
      *under = Underfull(b->Img());
      return true;
    }
    // Down to the rightmost leaf left of item m.
    PageBuf* leaf = nullptr;
    while (q != 0) {
      if (*depth >= kMaxDepth) return Fail(err::kDamaged);
      leaf = cache::Get(fs, k, q);
      if (leaf == nullptr) return false;
      const int count = PCount(leaf->Img());
      path[(*depth)++] = Level{q, count};
      q = PChildAt(leaf->Img(), count);
    }
    b = cache::Get(fs, k, page);
    leaf = cache::Get(fs, k, path[*depth - 1].page);
    if (b == nullptr || leaf == nullptr) return false;
    if (!cache::Modify(fs, b) || !cache::Modify(fs, leaf)) return false;
    const int last = PCount(leaf->Img());
    uint8_t* it = PItem(b->Img(), m);
    const int32_t child = IChild(it);
    CopyItem(it, PItem(leaf->Img(), last));
    SetIChild(it, child);
    SetPCount(leaf->Img(), last - 1);
    *under = Underfull(leaf->Img());
    return true;
  }
  return Fail(err::kKeyNotFound);
}

bool Remove(FileSetRec& fs, int k, const PKey& s, RecNo rec) {
  Level path[kMaxDepth];
  int depth = 0;
  bool under = false;
  if (!TakeOut(fs, k, s, rec, path, &depth, &under)) return false;
  for (int lv = depth - 1; lv >= 1 && under; --lv)
    if (!Repair(fs, k, path[lv - 1].page, path[lv - 1].pos, &under)) return false;
  Descriptor& d = fs.D(k);
  if (!JournalHeader(fs, k)) return false;
  const PageBuf* root = cache::Get(fs, k, d.root);
  if (root == nullptr) return false;
  if (PCount(root->Img()) == 0) {
    const int32_t old = d.root;
    d.root = PLeft(root->Img());
    if (!FreePage(fs, k, old)) return false;
  }
  --d.storedKeys;
  d.headerDirty = true;
  return true;
}

}  // namespace

Status RemoveKey(FileSet fs, int k, RecNo rec, std::string_view key) {
  return RunOperation([&] {
    if (!IsOpenFileSet(fs)) return void(Fail(err::kNotOpen));
    if (!UsableKey(fs, k, err::kKeyNoRemove)) return RefuseChange(*fs, EngineError);
    OpScope op(*fs, Op::RemoveKey);
    if (!op.ok()) return;
    JournalScope journal(*fs);
    if (!journal.ok() || !MarkModified(*fs)) return;
    fs->D(k).cursorValid = false;
    Remove(*fs, k, MakeKey(key), rec);
    journal.End(err::kRemoveKeyRolledBack);
  });
}

}  // namespace isam
