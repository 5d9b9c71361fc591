// The shapes of the tree after splits, redistributions, borrowing and
// merges, read from the pages themselves.
#include "isam/fileset.h"
#include "isam/index_format.h"
#include "isam/keys_internal.h"
#include "isam/page_cache.h"
#include "isam_fixture.h"

namespace rbtest {
namespace {

std::string K(uint16_t v) { return isam::WordToKey(v); }

class TreeShapes : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    fs_ = Create(Keys({{4, 0}}), 1);
    ASSERT_NE(fs_, nullptr);
    AddRecords(fs_, 1000);
  }
  void Add(uint16_t v) { ASSERT_TRUE(Ok(isam::InsertKey(fs_, 1, v, K(v)))) << " at " << v; }
  void Remove(uint16_t v) { ASSERT_TRUE(Ok(isam::RemoveKey(fs_, 1, v, K(v)))) << " at " << v; }
  const uint8_t* Page(int32_t n) {
    const isam::PageBuf* b = isam::cache::Get(*fs_, 1, n);
    EXPECT_NE(b, nullptr);
    return b->Img();
  }
  int32_t Root() const { return fs_->D(1).root; }
  // Item counts of the root's children, left to right.
  std::vector<int> ChildCounts() {
    std::vector<int32_t> children;
    const uint8_t* root = Page(Root());
    for (int i = 0; i <= isam::PCount(root); ++i) children.push_back(isam::PChildAt(root, i));
    std::vector<int> counts;
    for (int32_t c : children) counts.push_back(isam::PCount(Page(c)));
    return counts;
  }
  uint16_t RootKey(int i) {
    const uint8_t* k = isam::IKey(isam::PItem(Page(Root()), i));
    return static_cast<uint16_t>(k[1] << 8 | k[2]);
  }
  isam::FileSet fs_ = nullptr;
};

TEST_F(TreeShapes, The63rdKeySplitsAFullRootIntoTwoHalves) {
  for (uint16_t v = 1; v <= 62; ++v) Add(v * 2);
  EXPECT_EQ(isam::PCount(Page(Root())), 62);
  EXPECT_EQ(isam::PLeft(Page(Root())), 0);
  Add(63);  // lands in the middle (after item 31)
  EXPECT_EQ(isam::PCount(Page(Root())), 1);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
  EXPECT_EQ(RootKey(1), 63);  // u itself went up
  EXPECT_EQ(fs_->D(1).allocated, 3);
  ExpectSound(fs_);
}

TEST_F(TreeShapes, SplitRulePicksTheItemThatGoesUp) {
  const struct {
    uint16_t extra;
    uint16_t up;
  } cases[] = {{1, 62}, {125, 64}, {61, 62}, {65, 64}, {67, 64}};
  for (const auto& c : cases) {
    (void)isam::CloseFileSet(fs_);
    fs_ = Create(Keys({{4, 0}}), 1);
    AddRecords(fs_, 1000);
    for (uint16_t v = 1; v <= 62; ++v) Add(v * 2);
    Add(c.extra);
    EXPECT_EQ(RootKey(1), c.up) << "inserting " << c.extra;
    EXPECT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
    ExpectSound(fs_);
  }
}

TEST_F(TreeShapes, FullPageSharesWithARightSiblingOf31) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 4);  // left leaf 4..124, right 132..252
  ASSERT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
  for (uint16_t v = 0; v < 31; ++v) Add(static_cast<uint16_t>(v * 4 + 2));  // fills the left leaf
  ASSERT_EQ(ChildCounts(), (std::vector<int>{62, 31}));
  Add(1);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{47, 47}));
  EXPECT_EQ(isam::PCount(Page(Root())), 1);
  EXPECT_EQ(fs_->D(1).allocated, 3);  // no split
  ExpectSound(fs_);
}

TEST_F(TreeShapes, FullLastPageSharesWithItsLeftSibling) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 4);
  for (uint16_t v = 0; v < 31; ++v) Add(static_cast<uint16_t>(300 + v));  // fills the right leaf
  ASSERT_EQ(ChildCounts(), (std::vector<int>{31, 62}));
  Add(400);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{47, 47}));
  ExpectSound(fs_);
}

TEST_F(TreeShapes, UnevenSharesFavourThePageThatWasFull) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 4);
  for (uint16_t v = 0; v < 5; ++v) Add(static_cast<uint16_t>(300 + v));  // right leaf: 36
  for (uint16_t v = 0; v < 31; ++v) Add(static_cast<uint16_t>(v * 4 + 2));
  ASSERT_EQ(ChildCounts(), (std::vector<int>{62, 36}));
  Add(3);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{50, 49}));  // ceil and floor of 99 / 2
  ExpectSound(fs_);
}

TEST_F(TreeShapes, DeletingFromTwo31LeavesMergesThemIntoTheNewRoot) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v);
  ASSERT_EQ(ChildCounts(), (std::vector<int>{31, 31}));
  const int32_t leftLeaf = isam::PLeft(Page(Root()));
  Remove(5);
  EXPECT_EQ(Root(), leftLeaf);
  EXPECT_EQ(isam::PCount(Page(Root())), 62);
  EXPECT_EQ(isam::PLeft(Page(Root())), 0);
  EXPECT_EQ(fs_->D(1).freeCount, 2);  // the right leaf and the old root
  ExpectSound(fs_);
  // Freed pages are used again before the file grows.
  Add(5);
  Add(100);
  EXPECT_EQ(fs_->D(1).allocated, 3);
  EXPECT_EQ(fs_->D(1).freeCount, 0);
  ExpectSound(fs_);
}

TEST_F(TreeShapes, UnderfullPageBorrowsFromARichRightSibling) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 2);
  for (uint16_t v = 0; v < 9; ++v) Add(static_cast<uint16_t>(200 + v));  // right leaf: 40
  ASSERT_EQ(ChildCounts(), (std::vector<int>{31, 40}));
  Remove(2);  // left 30, k = (40 - 30) div 2 = 5
  EXPECT_EQ(ChildCounts(), (std::vector<int>{35, 35}));
  ExpectSound(fs_);
}

TEST_F(TreeShapes, UnderfullLastPageBorrowsFromItsLeftSibling) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 2);
  for (uint16_t v = 0; v < 9; ++v) Add(static_cast<uint16_t>(1 + v * 2));  // left leaf: 40
  ASSERT_EQ(ChildCounts(), (std::vector<int>{40, 31}));
  Remove(126);
  EXPECT_EQ(ChildCounts(), (std::vector<int>{35, 35}));
  ExpectSound(fs_);
}

TEST_F(TreeShapes, InnerEntryIsReplacedByItsPredecessor) {
  for (uint16_t v = 1; v <= 63; ++v) Add(v * 2);
  for (uint16_t v = 0; v < 9; ++v) Add(static_cast<uint16_t>(1 + v * 2));  // left leaf: 40
  const uint16_t sep = RootKey(1);
  Remove(sep);
  EXPECT_EQ(RootKey(1), sep - 2);  // the largest key of the left leaf
  EXPECT_FALSE(Present(fs_, 1, sep, K(sep)));
  ExpectSound(fs_);
}

// The inline key comparison orders as unsigned bytes (memcmp's sign) for
// every length up to 30 and a difference at every place, in both word and
// tail positions, with bytes on both sides of 0x80.
TEST(KeyBytes, CompareAsUnsignedBytesAtEveryLengthAndPlace) {
  const auto sign = [](int c) { return (c > 0) - (c < 0); };
  for (size_t n = 0; n <= isam::kMaxKeyLength; ++n) {
    std::array<uint8_t, 32> a{};
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(0x41 + 37 * i);
    EXPECT_EQ(isam::CompareKeyBytes(a.data(), a.data(), n), 0) << n;
    for (size_t at = 0; at < n; ++at) {
      for (const uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
        std::array<uint8_t, 32> b = a;
        b[at] = v;
        if (at + 1 < n) b[at + 1] = static_cast<uint8_t>(~a[at + 1]);  // later bytes do not count
        EXPECT_EQ(sign(isam::CompareKeyBytes(a.data(), b.data(), n)),
                  sign(std::memcmp(a.data(), b.data(), n)))
            << "length " << n << " at " << at << " value " << int{v};
      }
    }
  }
}

}  // namespace
}  // namespace rbtest
