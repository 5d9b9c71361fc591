// The key cursor, its recovery, and the lookups built on the search.
#include "isam_fixture.h"

namespace isamtest {
namespace {

using isam::EngineError;
using isam::EngineOK;

// Key 1: 12 bytes unique, "K0000".."K0999" -> record i + 1.
// Key 2: 30 bytes with duplicates, names "N00".."N99", each for 10 records.
class CursorTest : public IsamTest {
 protected:
  // Key 2 gets its entries in falling record order: "N07" goes to i = 7, 107 .. 907, which are
  // records 993, 893 .. 93. Tests that expect the smallest record first therefore can't pass by
  // insertion order alone.
  void SetUp() override {
    IsamTest::SetUp();
    fs_ = Create(RbdataKeys(), 2);
    AddRecords(fs_, 1000);
    for (int i = 0; i < 1000; ++i) {
      isam::InsertKey(fs_, 1, i + 1, Unique(i));
      ASSERT_TRUE(EngineOK) << EngineError;
      isam::InsertKey(fs_, 2, 1000 - i, Name2(i % 100));
      ASSERT_TRUE(EngineOK) << EngineError;
    }
  }
  // Four digits with leading zeros make byte order equal to number order, which the range
  // expectations below rely on.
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
  isam::RecNo rec_ = 0;
  std::string key_;
};

// An insert after the cursor was placed makes both steps fail, each with its own code. With
// recovery on, the step finds its place again from the caller's rec_ and key_, so both must still
// describe the last entry.
TEST_F(CursorTest, StepAfterAChangeNeedsRecovery) {
  isam::FindExact(fs_, 1, rec_, Unique(500));
  ASSERT_EQ(rec_, 501);
  // FindExact hands back only the record, so the key half of the position is set by hand for the
  // later recovery.
  key_ = Unique(500);
  // "K0500A" sorts between "K0500" and "K0501", so the next step shows whether the new entry is
  // seen. No record 2000 exists; the key tree takes the number as given.
  isam::InsertKey(fs_, 1, 2000, "K0500A");
  isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10255);
  isam::StepPrev(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10265);

  isam::SetCursorRecovery(fs_, 1, true);
  EXPECT_TRUE(isam::CursorRecovery(fs_, 1));
  isam::StepNext(fs_, 1, rec_, key_);
  ASSERT_TRUE(EngineOK) << EngineError;
  EXPECT_EQ(key_, "K0500A");
  // The caller's entry vanished: backwards, its predecessor is the answer.
  isam::RemoveKey(fs_, 1, 2000, "K0500A");
  // key_ still holds the removed "K0500A" and rec_ its 2000, a pair no longer in the tree.
  isam::StepPrev(fs_, 1, rec_, key_);
  ASSERT_TRUE(EngineOK) << EngineError;
  EXPECT_EQ(key_, Unique(500));
  EXPECT_EQ(rec_, 501);
}

// A reset cursor stands outside the entries, and so does one that has run off an end. The walk is
// therefore K0000, error, K0999, error, K0000: the step after an end error enters again from the
// far side or the near one, by its direction.
TEST_F(CursorTest, ResetThenStepGivesFirstOrLastAndTheEndsFail) {
  isam::ResetCursor(fs_, 1);
  isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(0));
  isam::StepPrev(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10260);
  isam::StepPrev(fs_, 1, rec_, key_);  // from outside: the last
  EXPECT_EQ(key_, Unique(999));
  isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10250);
  // Class 1 sets the end of the keys apart from class 4, which the damage tests count as fatal.
  EXPECT_EQ(isam::ErrorClass(), 1);
  isam::StepNext(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(0));
}

// Each loop ends only on an error, so the code afterwards must be checked to tell the end of the
// keys from a real failure.
TEST_F(CursorTest, FullScansBothWaysVisitEveryEntryInOrder) {
  for (int k = 1; k <= 2; ++k) {
    isam::ResetCursor(fs_, k);
    std::vector<std::pair<std::string, isam::RecNo>> fwd, back;
    for (isam::StepNext(fs_, k, rec_, key_); EngineOK; isam::StepNext(fs_, k, rec_, key_))
      fwd.emplace_back(key_, rec_);
    EXPECT_EQ(EngineError, 10250);
    isam::ResetCursor(fs_, k);
    for (isam::StepPrev(fs_, k, rec_, key_); EngineOK; isam::StepPrev(fs_, k, rec_, key_))
      back.emplace_back(key_, rec_);
    ASSERT_EQ(fwd.size(), 1000u);
    // Pairs compare by key and then by record, so for key 2 this also demands rising record
    // numbers inside each name.
    EXPECT_TRUE(std::is_sorted(fwd.begin(), fwd.end()));
    // Reading the backward list in reverse must give the forward list, which catches an entry that
    // one direction skips or swaps.
    EXPECT_TRUE(std::equal(fwd.begin(), fwd.end(), back.rbegin()));
  }
}

TEST_F(CursorTest, FindExactOnDuplicatesGivesTheSmallestRecord) {
  isam::FindExact(fs_, 2, rec_, Name2(7));
  ASSERT_TRUE(EngineOK) << EngineError;
  // Of the ten records for N07, i = 907 gives the smallest, 93, although it was inserted last.
  EXPECT_EQ(rec_, 1000 - 907);
  // FindExact leaves the cursor on the entry it found, so the step goes on to the next duplicate,
  // record 193 from i = 807.
  isam::StepNext(fs_, 2, rec_, key_);
  EXPECT_EQ(rec_, 1000 - 807);
  // The stored "N07" is only a prefix of this key, and that is no match. The key past the last
  // entry below fails with the same code.
  isam::FindExact(fs_, 2, rec_, "N07X");
  EXPECT_EQ(EngineError, 10200);
  isam::FindExact(fs_, 1, rec_, "K99999");
  EXPECT_EQ(EngineError, 10200);
}

// The search starts from the smallest string greater than the given key: a 0 byte is appended
// while there is room, otherwise the last byte is raised by one with carry.
TEST_F(CursorTest, FindAfterSkipsEqualStringsAndCarries) {
  key_ = Name2(7);
  isam::FindAfter(fs_, 2, rec_, key_);  // "N07" + 0 byte: past all ten N07
  ASSERT_TRUE(EngineOK) << EngineError;
  EXPECT_EQ(key_, Name2(8));
  // N08 also has ten records, and the search lands on the smallest: i = 908, record 92.
  EXPECT_EQ(rec_, 1000 - 908);

  // With a key length of 2, a two-byte key has no room for an appended 0 byte, which forces the
  // carry path.
  isam::FileSet fs2 = Create(Keys({{2, 0}}), 1, 21, "CARRY");
  // All four entries name record 1, which a unique key accepts because only the strings must
  // differ.
  for (const char* k : {"A\xFF", "B", "B\x01", "\xFF\xFF"}) isam::InsertKey(fs2, 1, 1, k);
  key_ = "A\xFF";  // full length: +1 with carry -> "B\0"
  isam::FindAfter(fs2, 1, rec_, key_);
  // The one-byte "B" sorts before the two-byte "B\0", so it is passed over.
  EXPECT_EQ(key_, "B\x01");
  key_ = "\xFF\xFF";  // every byte wraps
  isam::FindAfter(fs2, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10240);
  key_ = "B\x01";
  isam::FindAfter(fs2, 1, rec_, key_);
  EXPECT_EQ(key_, "\xFF\xFF");
}

// FindBefore wants a strictly smaller key and FindAtLeast an equal or greater one; neither needs
// the given key to exist. "K" sorts before all entries and "Z" after them, which reaches the error
// at each end.
TEST_F(CursorTest, FindBeforeFindAtLeastAndFindKeyRef) {
  key_ = "K0500";
  isam::FindBefore(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(499));
  key_ = "K";
  isam::FindBefore(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10245);
  key_ = "K0499Z";
  isam::FindAtLeast(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(500));
  key_ = "Z";
  isam::FindAtLeast(fs_, 1, rec_, key_);
  EXPECT_EQ(EngineError, 10210);
  key_ = "Z";
  isam::FindBefore(fs_, 1, rec_, key_);
  EXPECT_EQ(key_, Unique(999));

  // Duplicates: the exact pair, or a neighbour by direction.
  key_ = Name2(3);
  // N03 belongs to records 97, 197 .. 997, and i = 503 is record 497.
  rec_ = 1000 - 503;
  isam::FindKeyRef(fs_, 2, rec_, key_, 0);
  EXPECT_TRUE(EngineOK);
  rec_ = 1000 - 503 + 1;  // absent pair
  isam::FindKeyRef(fs_, 2, rec_, key_, 0);
  EXPECT_EQ(EngineError, 10270);
  // The record is set anew before each call because FindKeyRef writes its answer into it. From the
  // absent 498, direction 1 gives 597 and direction -1 gives 497.
  rec_ = 1000 - 503 + 1;
  isam::FindKeyRef(fs_, 2, rec_, key_, 1);
  EXPECT_EQ(rec_, 1000 - 403);
  rec_ = 1000 - 503 + 1;
  isam::FindKeyRef(fs_, 2, rec_, key_, -1);
  EXPECT_EQ(rec_, 1000 - 503);
  EXPECT_TRUE(isam::KeyPresent(fs_, 2, 1000 - 503, Name2(3)));
  EXPECT_FALSE(isam::KeyPresent(fs_, 2, 1000 - 502, Name2(3)));
  EXPECT_TRUE(isam::KeyPresent(fs_, 1, 12345, Unique(3)));  // unique: record not compared
  // The count is of entries, not of the 100 different names.
  EXPECT_EQ(isam::KeyCount(fs_, 2), 1000);
}

// A unique key refuses a string it already holds, whatever the record. A key with duplicates
// refuses only the same pair of string and record.
TEST_F(CursorTest, EntriesAlreadyPresentAreRefused) {
  isam::InsertKey(fs_, 1, 7777, Unique(5));
  EXPECT_EQ(EngineError, 10230);
  isam::InsertKey(fs_, 2, 1000 - 5, Name2(5));
  EXPECT_EQ(EngineError, 10230);
  // Record 999 already has the entry N01 from i = 1; the tree accepts a second name for it because
  // the pair is new.
  isam::InsertKey(fs_, 2, 999, Name2(5));
  EXPECT_TRUE(EngineOK);
  isam::RemoveKey(fs_, 1, 1, "nope");
  EXPECT_EQ(EngineError, 10220);
  isam::RemoveKey(fs_, 1, 999999, Unique(5));  // unique: record not compared
  EXPECT_TRUE(EngineOK);
  ExpectSound(fs_);
}

// Positions are estimates on a scale the caller picks, here 0 to 100, so the test bounds them
// instead of asking for exact values.
TEST_F(CursorTest, EstimatesGrowAlongTheKeyAndFindEntriesBack) {
  uint16_t last = 0;
  for (int i = 0; i < 1000; i += 50) {
    uint16_t pos = 0;
    isam::EstimateKeyPosition(fs_, 1, pos, 100, Unique(i), i + 1);
    ASSERT_TRUE(EngineOK) << EngineError;
    EXPECT_GE(pos, last);
    EXPECT_LE(pos, 100);
    last = pos;
  }
  // The last key asked for is K0950, truly at about 95 of 100; the bound leaves room for the
  // estimate's error.
  EXPECT_GE(last, 85);
  isam::KeyAtEstimate(fs_, 1, 50, 100, key_, rec_);
  ASSERT_TRUE(EngineOK) << EngineError;
  EXPECT_GT(key_, Unique(300));
  EXPECT_LT(key_, Unique(700));
  uint16_t pos = 0;
  // A scale of 0 is refused, as is a position above the scale in the next call.
  isam::EstimateKeyPosition(fs_, 1, pos, 0, "K", 0);
  EXPECT_EQ(EngineError, 10425);
  isam::KeyAtEstimate(fs_, 1, 101, 100, key_, rec_);
  EXPECT_EQ(EngineError, 10420);
  // An empty tree has no positions, and each of the two calls reports that with its own code.
  isam::FileSet empty = Create(Keys({{4, 0}}), 1, 21, "EMPTY");
  isam::EstimateKeyPosition(empty, 1, pos, 100, "K", 0);
  EXPECT_EQ(EngineError, 10285);
  isam::KeyAtEstimate(empty, 1, 1, 100, key_, rec_);
  EXPECT_EQ(EngineError, 10280);
}

// The set has keys 1 and 2, so 0 and 3 are the nearest numbers outside the range.
TEST_F(CursorTest, KeyNumberErrorsPerOperation) {
  uint16_t pos = 0;
  const std::pair<std::function<void()>, uint16_t> cases[] = {
      {[&] { isam::InsertKey(fs_, 0, 1, "A"); }, 10178},
      {[&] { isam::RemoveKey(fs_, 3, 1, "A"); }, 10179},
      {[&] { isam::FindExact(fs_, 3, rec_, "A"); }, 10174},
      {[&] { isam::FindAtLeast(fs_, 3, rec_, key_); }, 10175},
      {[&] { isam::FindKeyRef(fs_, 3, rec_, key_, 0); }, 10170},
      {[&] { isam::FindAfter(fs_, 3, rec_, key_); }, 10177},
      {[&] { isam::FindBefore(fs_, 3, rec_, key_); }, 10168},
      {[&] { isam::StepNext(fs_, 3, rec_, key_); }, 10172},
      {[&] { isam::StepPrev(fs_, 3, rec_, key_); }, 10173},
      {[&] { isam::ResetCursor(fs_, 3); }, 10171},
      {[&] { isam::KeyPresent(fs_, 3, 1, "A"); }, 10176},
      {[&] { isam::KeyCount(fs_, 3); }, 10167},
      {[&] { isam::EstimateKeyPosition(fs_, 3, pos, 9, "A", 1); }, 10165},
      {[&] { isam::KeyAtEstimate(fs_, 3, 1, 9, key_, rec_); }, 10166},
      {[&] { isam::SetCursorRecovery(fs_, 3, true); }, 10390},
      {[&] { isam::SetCursorRecovery(fs_, 3, false); }, 10393},
      {[&] { isam::CursorRecovery(fs_, 3); }, 10396},
  };
  // The codes all differ, so a value left over from the case before cannot pass.
  for (const auto& [call, error] : cases) {
    call();
    EXPECT_FALSE(EngineOK);
    EXPECT_EQ(EngineError, error);
  }
}

}  // namespace
}  // namespace isamtest
