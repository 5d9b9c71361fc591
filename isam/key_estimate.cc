// EstimateKeyPosition and KeyAtEstimate: a scroll-bar position from the top
// two levels of a tree, and back.  The arithmetic is the BBS's own (16-bit
// values where it keeps them, 32-bit products), so positions agree with it.
#include "isam/keys_internal.h"
#include "isam/op_scope.h"

namespace isam {
namespace {

// A child page always weighs kK + 1 = 48 slots, its parent item included, whatever it really
// holds. Both functions must use the same weight, or a position no longer leads back to its key.
constexpr uint32_t kK = 47;  // assumed items per page below the root

}  // namespace

// Reads at most the root and one child, however deep the tree is. Example: a root with 1 item, the
// key at item 20 of the 40 in its last child, scale 100: total = 96, g = 48, v = 48 + 24 = 72,
// position = 72 * 101 / 96 = 75. After a failure position is unchanged.
Status EstimateKeyPosition(FileSet fs, int k, uint16_t& position, uint16_t scale,
                           std::string_view key, RecNo rec) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoEstimate)) return;
    if (scale == 0) return void(Fail(err::kEstimateScale));
    OpScope op(*fs, Op::EstimateKeyPosition);
    if (!op.ok()) return;
    const Descriptor& d = fs->D(k);
    if (d.root == 0) return void(Fail(err::kEstimateEmpty));
    const PKey s = MakeKey(key);
    // c2 starts at kK to give the division below a divisor when no child is read (key found in the
    // root, or the root is a leaf); i2 is then 0 and v = 48 * i1.
    uint32_t c1 = 0, i1 = 0, c2 = kK, i2 = 0;
    const PageBuf* b = cache::Get(*fs, k, d.root);
    if (b == nullptr) return;
    bool found = false;
    c1 = static_cast<uint32_t>(PCount(b->Img()));
    i1 = static_cast<uint32_t>(BinSearch(b->Img(), s.data(), rec, d.duplicates, &found));
    if (!found) {
      const int32_t child = PChildAt(b->Img(), static_cast<int>(i1));
      if (child != 0) {
        const PageBuf* cb = cache::Get(*fs, k, child);
        if (cb == nullptr) return;
        c2 = static_cast<uint32_t>(PCount(cb->Img()));
        i2 = static_cast<uint32_t>(BinSearch(cb->Img(), s.data(), rec, d.duplicates, &found));
      }
    }
    const auto total = static_cast<uint16_t>((c1 + 1) * (kK + 1));
    uint16_t v = 0;
    if (i2 == 1 && i1 == 0) {
      v = 1;
    } else {
      // g is twice the share of the child's 48 slots, so g - g / 2 is that share rounded to
      // nearest: item 1 of 31 gives g = 3 and adds 2.
      const uint32_t g = (i2 * (kK + 1) * 2) / c2;
      v = static_cast<uint16_t>((kK + 1) * i1 + g - g / 2);
    }
    // At the last item of the last child v equals total and p comes out as scale + 1, hence the
    // cut to scale.
    uint32_t p = static_cast<uint32_t>(v) * (static_cast<uint32_t>(scale) + 1) / total;
    position = static_cast<uint16_t>(p > scale ? scale : p);
  });
}

// Runs the estimate backwards. With the tree of the example above, position 75 of 100 gives f =
// 96, g = 71, h = 1, l = 23, t = 39 and j = 20, the item it came from.
Status KeyAtEstimate(FileSet fs, int k, uint16_t position, uint16_t scale, std::string& key,
                     RecNo& rec) {
  return RunOperation([&] {
    if (!UsableKey(fs, k, err::kKeyNoAtEstimate)) return;
    if (scale == 0 || position > scale) return void(Fail(err::kAtEstimateScale));
    OpScope op(*fs, Op::KeyAtEstimate);
    if (!op.ok()) return;
    const Descriptor& d = fs->D(k);
    if (d.root == 0) return void(Fail(err::kAtEstimateEmpty));
    const PageBuf* rb = cache::Get(*fs, k, d.root);
    if (rb == nullptr) return;
    const uint8_t* root = rb->Img();
    const uint16_t kk = PLeft(root) != 0 ? kK : 0;
    const auto f = static_cast<uint16_t>((PCount(root) + 1) * (kk + 1));
    uint16_t g = static_cast<uint16_t>(f / scale);
    // Adds half of the f / scale slots that one position covers, to aim at the middle of its
    // range. With f = 96, scale 1 and position 1 this reaches 96, one past the last slot.
    g = static_cast<uint16_t>(g + static_cast<uint32_t>(f) * position / (scale + 1u) - g / 2);
    if (g >= f) g = static_cast<uint16_t>(f - 1);
    const uint16_t h = static_cast<uint16_t>(g / (kk + 1));
    const uint16_t l = static_cast<uint16_t>(g % (kk + 1));
    // The slot is a root item itself. Slot 0 lies before the first item and succeeds with an empty
    // key and record 0.
    if (kk == 0 || l == 0) {
      if (h == 0) {
        key.clear();
        rec = 0;
        return;
      }
      const uint8_t* it = PItem(root, h);
      rec = IRec(it);
      KeyOut(IKey(it), key);
      return;
    }
    const PageBuf* cb = cache::Get(*fs, k, PChildAt(root, h));
    if (cb == nullptr) return;
    const int count = PCount(cb->Img());
    uint16_t j = 2;
    // Slot 2 of the first child is fixed at item 2; for a page of 31 items the formula would give
    // item 1, the same as slot 1.
    if (!(l == 2 && h == 0)) {
      const auto t = static_cast<uint16_t>(static_cast<uint32_t>(l) * count * 2 / kK);
      j = static_cast<uint16_t>(t - t / 2);
    }
    if (j < 1) j = 1;
    if (j > count) j = static_cast<uint16_t>(count);  // damaged or tiny pages
    const uint8_t* it = PItem(cb->Img(), j);
    rec = IRec(it);
    KeyOut(IKey(it), key);
  });
}

}  // namespace isam
