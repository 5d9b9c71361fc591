// The key cursor, its recovery, and the lookups built on the search.
#include "isam_fixture.h"

namespace rbtest {
namespace {

// Key 1: 12 bytes unique, "K0000".."K0999" -> record i + 1.
// Key 2: 30 bytes with duplicates, names "N00".."N99", each for 10 records.
class CursorTest : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    fs_ = Create(RbdataKeys(), 2);
    AddRecords(fs_, 1000);
    // Record numbers fall as i rises, so the ten entries of a name go in from the highest record
    // to the lowest: N07 gets 993, 893 and so on down to 93. A test that then meets 93 first shows
    // that the tree orders duplicates by record, not by arrival.
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(Ok(isam::InsertKey(fs_, 1, i + 1, Unique(i))));
      ASSERT_TRUE(Ok(isam::InsertKey(fs_, 2, 1000 - i, Name2(i % 100))));
    }
  }
  // The padding to four digits makes string order equal numeric order: "K0099" sorts before
  // "K0100".
  static std::string Unique(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04d", i);
    return b;
  }
  static std::string Name2(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "N%02d", i);
    return b;
  }
  isam::FileSet fs_ = nullptr;
  // Shared in and out arguments of the lookups and steps. A call may overwrite them, so tests set
  // them again before a call whose input matters.
  isam::RecNo rec_ = 0;
  std::string key_;
};

TEST_F(CursorTest, StepAfterAChangeNeedsRecovery) {
  (void)isam::FindExact(fs_, 1, rec_, Unique(500));
  ASSERT_EQ(rec_, 501);
  // FindExact is not handed key_, so it is filled here: with recovery on, a step finds its place
  // again from the caller's key and record.
  key_ = Unique(500);
  (void)isam::InsertKey(fs_, 1, 2000, "K0500A");
  // The insertion changed the tree under the cursor, so both directions refuse, each with its own
  // error, until recovery is switched on.
  EXPECT_EQ(isam::StepNext(fs_, 1, rec_, key_).Error(), 10255);
  EXPECT_EQ(isam::StepPrev(fs_, 1, rec_, key_).Error(), 10265);

  (void)isam::SetCursorRecovery(fs_, 1, true);
  bool recovery = false;
  EXPECT_TRUE(Ok(isam::CursorRecovery(fs_, 1, recovery)));
  EXPECT_TRUE(recovery);
  ASSERT_TRUE(Ok(isam::StepNext(fs_, 1, rec_, key_)));
  EXPECT_EQ(key_, "K0500A");
  // The caller's entry vanished: backwards, its predecessor is the answer.
  (void)isam::RemoveKey(fs_, 1, 2000, "K0500A");
  ASSERT_TRUE(Ok(isam::StepPrev(fs_, 1, rec_, key_)));
  EXPECT_EQ(key_, Unique(500));
  EXPECT_EQ(rec_, 501);
}

TEST_F(CursorTest, ResetThenStepGivesFirstOrLastAndTheEndsFail) {
  (void)isam::ResetCursor(fs_, 1);
  (void)isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(0));
  // Stepping back from the first entry fails and leaves the cursor outside the key, which is why
  // the same call made again starts from the other end.
  EXPECT_EQ(isam::StepPrev(fs_, 1, rec_, key_).Error(), 10260);
  (void)isam::StepPrev(fs_, 1, rec_, key_);  // from outside: the last
  EXPECT_EQ(key_, Unique(999));
  const isam::Status atEnd = isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(atEnd.Error(), 10250);
  // Running off the end belongs to the not-found class, apart from the fatal class that damage
  // gives, so a scan can end on it normally.
  EXPECT_EQ(atEnd.Class(), isam::ErrorClass::kNotFound);
  (void)isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(0));
}

TEST_F(CursorTest, FullScansBothWaysVisitEveryEntryInOrder) {
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(Ok(isam::ResetCursor(fs_, k)));
    std::vector<std::pair<std::string, isam::RecNo>> fwd, back;
    isam::Status step;
    for (step = isam::StepNext(fs_, k, rec_, key_); step.Ok();
         step = isam::StepNext(fs_, k, rec_, key_))
      fwd.emplace_back(key_, rec_);
    EXPECT_EQ(step.Error(), 10250);
    ASSERT_TRUE(Ok(isam::ResetCursor(fs_, k)));
    for (step = isam::StepPrev(fs_, k, rec_, key_); step.Ok();
         step = isam::StepPrev(fs_, k, rec_, key_))
      back.emplace_back(key_, rec_);
    ASSERT_EQ(fwd.size(), 1000u);
    // Pairs compare by key and then by record, so on key 2 this also checks that the entries of
    // one name come in rising record order.
    EXPECT_TRUE(std::is_sorted(fwd.begin(), fwd.end()));
    EXPECT_TRUE(std::equal(fwd.begin(), fwd.end(), back.rbegin()));
  }
}

TEST_F(CursorTest, FindExactOnDuplicatesGivesTheSmallestRecord) {
  ASSERT_TRUE(Ok(isam::FindExact(fs_, 2, rec_, Name2(7))));
  // N07 belongs to i = 7, 107 up to 907, so its smallest record is 1000 - 907 = 93 and the next
  // step gives 193.
  EXPECT_EQ(rec_, 1000 - 907);
  (void)isam::StepNext(fs_, 2, rec_, key_);
  EXPECT_EQ(rec_, 1000 - 807);
  // An exact search takes no prefix or neighbour: "N07X" lies between N07 and N08 and is still not
  // found.
  EXPECT_EQ(isam::FindExact(fs_, 2, rec_, "N07X").Error(), 10200);
  EXPECT_EQ(isam::FindExact(fs_, 1, rec_, "K99999").Error(), 10200);
}

TEST_F(CursorTest, FindAfterSkipsEqualStringsAndCarries) {
  key_ = Name2(7);
  ASSERT_TRUE(Ok(isam::FindAfter(fs_, 2, rec_, key_)));  // "N07" + 0 byte: past all ten N07
  EXPECT_EQ(key_, Name2(8));
  // Of the ten N08 entries the search lands on the lowest record, 1000 - 908 = 92.
  EXPECT_EQ(rec_, 1000 - 908);

  // Keys of length 2 leave no room to append a zero byte to a two-byte key, so the search has to
  // raise the last byte instead. The separate base name keeps this set's files apart from the
  // fixture's RBDATA.
  isam::FileSet fs2 = Create(Keys({{2, 0}}), 1, 21, "CARRY");
  for (const char* k : {"A\xFF", "B", "B\x01", "\xFF\xFF"}) (void)isam::InsertKey(fs2, 1, 1, k);
  key_ = "A\xFF";  // full length: +1 with carry -> "B\0"
  (void)isam::FindAfter(fs2, 1, rec_, key_);
  // The stored "B" is shorter than the search key "B\0" and sorts before it, so the first entry
  // found is "B\x01".
  EXPECT_EQ(key_, "B\x01");
  key_ = "\xFF\xFF";  // every byte wraps
  EXPECT_EQ(isam::FindAfter(fs2, 1, rec_, key_).Error(), 10240);
  key_ = "B\x01";
  (void)isam::FindAfter(fs2, 1, rec_, key_);
  EXPECT_EQ(key_, "\xFF\xFF");
}

TEST_F(CursorTest, FindBeforeFindAtLeastAndFindKeyRef) {
  key_ = "K0500";
  (void)isam::FindBefore(fs_, 1, rec_, key_);
  // The search is strict: K0500 exists, yet its predecessor is returned. Below, "K" sorts before
  // all the keys, so nothing precedes it.
  EXPECT_EQ(key_, Unique(499));
  key_ = "K";
  EXPECT_EQ(isam::FindBefore(fs_, 1, rec_, key_).Error(), 10245);
  key_ = "K0499Z";
  (void)isam::FindAtLeast(fs_, 1, rec_, key_);
  // "K0499Z" is not stored; it sorts after K0499 and before K0500, so the next higher key is the
  // answer.
  EXPECT_EQ(key_, Unique(500));
  key_ = "Z";
  EXPECT_EQ(isam::FindAtLeast(fs_, 1, rec_, key_).Error(), 10210);
  key_ = "Z";
  (void)isam::FindBefore(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(999));

  // Duplicates: the exact pair, or a neighbour by direction.
  key_ = Name2(3);
  rec_ = 1000 - 503;
  EXPECT_TRUE(Ok(isam::FindKeyRef(fs_, 2, rec_, key_, 0)));
  // Record 498 comes from i = 502 and is filed under N02, so the pair with N03 does not exist. Its
  // neighbours within N03 are 497 (i = 503) and 597 (i = 403), the answers for directions -1 and
  // 1.
  rec_ = 1000 - 503 + 1;  // absent pair
  EXPECT_EQ(isam::FindKeyRef(fs_, 2, rec_, key_, 0).Error(), 10270);
  rec_ = 1000 - 503 + 1;
  (void)isam::FindKeyRef(fs_, 2, rec_, key_, 1);
  EXPECT_EQ(rec_, 1000 - 403);
  rec_ = 1000 - 503 + 1;
  (void)isam::FindKeyRef(fs_, 2, rec_, key_, -1);
  EXPECT_EQ(rec_, 1000 - 503);
  EXPECT_TRUE(Present(fs_, 2, 1000 - 503, Name2(3)));
  EXPECT_FALSE(Present(fs_, 2, 1000 - 502, Name2(3)));
  EXPECT_TRUE(Present(fs_, 1, 12345, Unique(3)));  // unique: record not compared
  EXPECT_EQ(EntriesOf(fs_, 2), 1000);
}

TEST_F(CursorTest, EntriesAlreadyPresentAreRefused) {
  // In a unique key the string alone decides, so another record number does not help. With
  // duplicates allowed it takes the same key and record together: N05 with 995 is refused, N05
  // with 999 goes in, although 999 is also filed under N01.
  EXPECT_EQ(isam::InsertKey(fs_, 1, 7777, Unique(5)).Error(), 10230);
  EXPECT_EQ(isam::InsertKey(fs_, 2, 1000 - 5, Name2(5)).Error(), 10230);
  EXPECT_TRUE(Ok(isam::InsertKey(fs_, 2, 999, Name2(5))));
  EXPECT_EQ(isam::RemoveKey(fs_, 1, 1, "nope").Error(), 10220);
  EXPECT_TRUE(Ok(isam::RemoveKey(fs_, 1, 999999, Unique(5))));  // unique: record not compared
  ExpectSound(fs_);
}

TEST_F(CursorTest, EstimatesGrowAlongTheKeyAndFindEntriesBack) {
  uint16_t last = 0;
  for (int i = 0; i < 1000; i += 50) {
    uint16_t pos = 0;
    ASSERT_TRUE(Ok(isam::EstimateKeyPosition(fs_, 1, pos, 100, Unique(i), i + 1)));
    // Estimates are coarse, so neighbouring keys may share a position; what must hold is that it
    // does not fall as the key rises.
    EXPECT_GE(pos, last);
    EXPECT_LE(pos, 100);
    last = pos;
  }
  // The last key tried is K0950, which on a scale of 100 should come out near the top. The margin
  // allows for the coarseness.
  EXPECT_GE(last, 85);
  ASSERT_TRUE(Ok(isam::KeyAtEstimate(fs_, 1, 50, 100, key_, rec_)));
  EXPECT_GT(key_, Unique(300));
  EXPECT_LT(key_, Unique(700));
  uint16_t pos = 0;
  // A scale of 0 is refused, and so is a position above its scale, such as 101 of 100.
  EXPECT_EQ(isam::EstimateKeyPosition(fs_, 1, pos, 0, "K", 0).Error(), 10425);
  EXPECT_EQ(isam::KeyAtEstimate(fs_, 1, 101, 100, key_, rec_).Error(), 10420);
  isam::FileSet empty = Create(Keys({{4, 0}}), 1, 21, "EMPTY");
  EXPECT_EQ(isam::EstimateKeyPosition(empty, 1, pos, 100, "K", 0).Error(), 10285);
  EXPECT_EQ(isam::KeyAtEstimate(empty, 1, 1, 100, key_, rec_).Error(), 10280);
}

TEST_F(CursorTest, KeyNumberErrorsPerOperation) {
  uint16_t pos = 0;
  bool flag = false;
  int32_t count = 0;
  // The set has two keys, so 0 and 3 are both out of range. Each operation reports a number of its
  // own, and SetCursorRecovery even has two, one for on and one for off. The lambdas run in the
  // loop below, not while the table is built.
  const std::pair<std::function<isam::Status()>, uint16_t> cases[] = {
      {[&] { return isam::InsertKey(fs_, 0, 1, "A"); }, 10178},
      {[&] { return isam::RemoveKey(fs_, 3, 1, "A"); }, 10179},
      {[&] { return isam::FindExact(fs_, 3, rec_, "A"); }, 10174},
      {[&] { return isam::FindAtLeast(fs_, 3, rec_, key_); }, 10175},
      {[&] { return isam::FindKeyRef(fs_, 3, rec_, key_, 0); }, 10170},
      {[&] { return isam::FindAfter(fs_, 3, rec_, key_); }, 10177},
      {[&] { return isam::FindBefore(fs_, 3, rec_, key_); }, 10168},
      {[&] { return isam::StepNext(fs_, 3, rec_, key_); }, 10172},
      {[&] { return isam::StepPrev(fs_, 3, rec_, key_); }, 10173},
      {[&] { return isam::ResetCursor(fs_, 3); }, 10171},
      {[&] { return isam::KeyPresent(fs_, 3, 1, "A", flag); }, 10176},
      {[&] { return isam::KeyCount(fs_, 3, count); }, 10167},
      {[&] { return isam::EstimateKeyPosition(fs_, 3, pos, 9, "A", 1); }, 10165},
      {[&] { return isam::KeyAtEstimate(fs_, 3, 1, 9, key_, rec_); }, 10166},
      {[&] { return isam::SetCursorRecovery(fs_, 3, true); }, 10390},
      {[&] { return isam::SetCursorRecovery(fs_, 3, false); }, 10393},
      {[&] { return isam::CursorRecovery(fs_, 3, flag); }, 10396},
  };
  for (const auto& [call, error] : cases) {
    const isam::Status s = call();
    EXPECT_FALSE(s.Ok());
    EXPECT_EQ(s.Error(), error);
  }
}

}  // namespace
}  // namespace rbtest
