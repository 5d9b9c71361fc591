// InsertKey: Wirth's B-tree insertion of order 31, with a try at the
// neighbour page before a full page is split.
//
// A full page that has to take one more item u first looks at a sibling in
// its parent (the right one when there is one, else the left one).  When the
// sibling has room, the in-order run (left items, separator, right items,
// with u in its place) is shared out again: the page that was full keeps
// ceil((63 + n) / 2) items, the sibling floor((63 + n) / 2), n being the
// sibling's count before, and the item between them goes up as the new
// separator.  Otherwise the page splits: of the 63 items (u in its place)
// the first 31 stay, the 32nd goes up to the parent and the last 31 move to
// a new page, which becomes that item's child.  A root split adds a root.
#include "isam/headers.h"
#include "isam/keys_internal.h"
#include "isam/op_scope.h"

namespace isam {
namespace {

using Item = std::array<uint8_t, kMemItem>;
constexpr int kRunMax = 2 * kMaxItems + 2;  // two pages, a separator and u

struct Level {
  int32_t page;
  int pos;  // u goes after item pos; the child of item pos was taken down
};

Item MakeItem(const PKey& s, RecNo rec, int32_t child) {
  Item it{};
  PutI32(it.data() + kItRec, rec);
  PutI32(it.data() + kItChild, child);
  std::memcpy(it.data() + kItKey, s.data(), s.size());
  return it;
}

void CopyOut(uint8_t* pg, int first, const Item* run, int n) {
  for (int i = 0; i < n; ++i) std::memcpy(PItem(pg, first + i), run[i].data(), kMemItem);
}

void CopyIn(Item* run, const uint8_t* pg, int from, int n) {
  for (int i = 0; i < n; ++i) std::memcpy(run[i].data(), PItem(pg, from + i), kMemItem);
}

// Puts u after position pos of a page with room.
void PlaceInPage(uint8_t* pg, int pos, const Item& u) {
  const int count = PCount(pg);
  std::memmove(PItem(pg, pos + 2), PItem(pg, pos + 1),
               static_cast<size_t>(count - pos) * kMemItem);
  std::memcpy(PItem(pg, pos + 1), u.data(), kMemItem);
  SetPCount(pg, count + 1);
}

// Shares out the run of a full page and its sibling with room.  Returns
// false after Fail().
bool Redistribute(FileSetRec& fs, int k, const Level& full, const Level& parent,
                  const Item& u, bool* done) {
  *done = false;
  PageBuf* pc = cache::Get(fs, k, parent.page);
  if (pc == nullptr) return false;
  const int s = parent.pos;
  const int parentCount = PCount(pc->Img());
  const bool fullIsLeft = s < parentCount;
  const int sep = fullIsLeft ? s + 1 : s;  // the separator between the two
  const int32_t sibling = fullIsLeft ? IChild(PItem(pc->Img(), s + 1)) : PChildAt(pc->Img(), s - 1);
  PageBuf* sb = cache::Get(fs, k, sibling);
  if (sb == nullptr) return false;
  const int n = PCount(sb->Img());
  if (n >= kMaxItems) return true;  // no room: split instead
  PageBuf* fb = cache::Get(fs, k, full.page);
  if (fb == nullptr) return false;
  PageBuf* lb = fullIsLeft ? fb : sb;
  PageBuf* rb = fullIsLeft ? sb : fb;
  if (!cache::Modify(fs, pc) || !cache::Modify(fs, lb) || !cache::Modify(fs, rb)) return false;

  Item run[kRunMax];
  const int nl = PCount(lb->Img());
  const int nr = PCount(rb->Img());
  CopyIn(run, lb->Img(), 1, nl);
  std::memcpy(run[nl].data(), PItem(pc->Img(), sep), kMemItem);
  PutI32(run[nl].data() + kItChild, PLeft(rb->Img()));
  CopyIn(run + nl + 1, rb->Img(), 1, nr);
  int total = nl + 1 + nr;
  const int at = fullIsLeft ? full.pos : nl + 1 + full.pos;
  std::memmove(run + at + 1, run + at, static_cast<size_t>(total - at) * sizeof(Item));
  run[at] = u;
  ++total;

  const int keep = (63 + n + 1) / 2;  // the full page's share, rounded up
  const int leftCount = fullIsLeft ? keep : (63 + n) - keep;
  const int rightCount = total - leftCount - 1;
  CopyOut(lb->Img(), 1, run, leftCount);
  SetPCount(lb->Img(), leftCount);
  Item up = run[leftCount];
  SetPLeft(rb->Img(), IChild(up.data()));
  PutI32(up.data() + kItChild, rb->page);
  std::memcpy(PItem(pc->Img(), sep), up.data(), kMemItem);
  CopyOut(rb->Img(), 1, run + leftCount + 1, rightCount);
  SetPCount(rb->Img(), rightCount);
  *done = true;
  return true;
}

// Splits the full page of `level`, with u in its place; *v receives the
// item that goes up.
bool Split(FileSetRec& fs, int k, const Level& level, const Item& u, Item* v) {
  const int32_t newPage = AllocPage(fs, k);
  if (newPage == 0) return false;
  PageBuf* a = cache::Get(fs, k, level.page);
  if (a == nullptr || !cache::Modify(fs, a)) return false;
  PageBuf* b = cache::Peek(fs, k, newPage);
  if (b == nullptr) return Fail(err::kDamaged);
  Item run[kMaxItems + 1];
  CopyIn(run, a->Img(), 1, kMaxItems);
  std::memmove(run + level.pos + 1, run + level.pos,
               static_cast<size_t>(kMaxItems - level.pos) * sizeof(Item));
  run[level.pos] = u;
  SetPCount(a->Img(), kOrder);  // items 1..31 stay
  CopyOut(a->Img(), 1, run, kOrder);
  *v = run[kOrder];
  CopyOut(b->Img(), 1, run + kOrder + 1, kOrder);
  SetPCount(b->Img(), kOrder);
  SetPLeft(b->Img(), IChild(v->data()));
  PutI32(v->data() + kItChild, newPage);
  return true;
}

// Inserts u into the page of path[lv]; *carry says an item *v goes up.
bool InsertAt(FileSetRec& fs, int k, const Level* path, int lv, const Item& u, bool* carry,
              Item* v) {
  *carry = false;
  PageBuf* b = cache::Get(fs, k, path[lv].page);
  if (b == nullptr) return false;
  if (PCount(b->Img()) < kMaxItems) {
    if (!cache::Modify(fs, b)) return false;
    PlaceInPage(b->Img(), path[lv].pos, u);
    return true;
  }
  if (lv > 0) {
    bool done = false;
    if (!Redistribute(fs, k, path[lv], path[lv - 1], u, &done)) return false;
    if (done) return true;
  }
  *carry = true;
  return Split(fs, k, path[lv], u, v);
}

bool NewRoot(FileSetRec& fs, int k, const Item& v, int depth) {
  if (depth >= kMaxDepth) return Fail(err::kDamaged);  // a ninth level
  Descriptor& d = fs.D(k);
  const int32_t oldRoot = d.root;
  const int32_t page = AllocPage(fs, k);
  if (page == 0) return false;
  PageBuf* b = cache::Peek(fs, k, page);
  if (b == nullptr) return Fail(err::kDamaged);
  SetPLeft(b->Img(), oldRoot);
  std::memcpy(PItem(b->Img(), 1), v.data(), kMemItem);
  SetPCount(b->Img(), 1);
  if (!JournalHeader(fs, k)) return false;
  d.root = page;
  d.headerDirty = true;
  return true;
}

bool Insert(FileSetRec& fs, int k, const PKey& s, RecNo rec) {
  Descriptor& d = fs.D(k);
  Level path[kMaxDepth];
  int depth = 0;
  for (int32_t page = d.root; page != 0;) {
    if (depth >= kMaxDepth) return Fail(err::kDamaged);
    const PageBuf* b = cache::Get(fs, k, page);
    if (b == nullptr) return false;
    bool found = false;
    const int r = BinSearch(b->Img(), s.data(), rec, d.duplicates, &found);
    if (found) return Fail(err::kKeyExists);
    path[depth++] = Level{page, r};
    page = PChildAt(b->Img(), r);
  }
  Item u = MakeItem(s, rec, 0);
  bool carry = true;
  for (int lv = depth - 1; lv >= 0 && carry; --lv) {
    Item v{};
    if (!InsertAt(fs, k, path, lv, u, &carry, &v)) return false;
    u = v;
  }
  if (carry && !NewRoot(fs, k, u, depth)) return false;
  if (!JournalHeader(fs, k)) return false;
  ++d.storedKeys;
  d.headerDirty = true;
  return true;
}

}  // namespace

Status InsertKey(FileSet fs, int k, RecNo rec, std::string_view key) {
  return RunOperation([&] {
    if (!IsOpenFileSet(fs)) return void(Fail(err::kNotOpen));
    if (!UsableKey(fs, k, err::kKeyNoInsert)) return RefuseChange(*fs, EngineError);
    if (key.size() > fs->D(k).keyLength) return RefuseChange(*fs, err::kKeyTooLong);
    OpScope op(*fs, Op::InsertKey);
    if (!op.ok()) return;
    JournalScope journal(*fs);
    if (!journal.ok() || !MarkModified(*fs)) return;
    fs->D(k).cursorValid = false;
    Insert(*fs, k, MakeKey(key), rec);
    journal.End(err::kInsertKeyRolledBack);
  });
}

}  // namespace isam
