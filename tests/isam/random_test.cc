// Random insert/remove/find/step sequences against a reference model, with
// the integrity check after every scenario and after reopening.
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "isam_fixture.h"

namespace rbtest {
namespace {

// Each scenario sets the key shape and the random load for one RandomOps run. keyLength is the
// longest key drawn, since shorter and empty keys occur too, and duplicates decides whether a
// second equal string is accepted or must be refused.
struct Scenario {
  const char* name;
  uint8_t keyLength;
  bool duplicates;
  int alphabet;  // distinct key bytes; small alphabets give many equal strings
  int ops;
  uint32_t seed;
};

// Few letters and short keys make long runs of equal strings. In short-2-duplicates a byte is
// 0xFF, 'A' or 'B', so only 1 + 3 + 9 = 13 strings exist for 3000 operations, and ordering among
// duplicates rests on the record number.
const Scenario kScenarios[] = {
    {"phone-12-unique", 12, false, 10, 20000, 1},
    {"name-30-duplicates", 30, true, 4, 20000, 2},
    {"name-30-unique", 30, false, 26, 4000, 3},
    {"phone-12-duplicates", 12, true, 3, 4000, 4},
    {"short-2-duplicates", 2, true, 2, 3000, 5},
    {"deep-30-duplicates", 30, true, 26, 60000, 6},
};

class RandomOps : public IsamTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  using Entry = std::pair<std::string, isam::RecNo>;

  void SetUp() override {
    IsamTest::SetUp();
    const Scenario& s = GetParam();
    // A fixed seed makes a failing run repeatable. Keys, record contents and the choice of
    // operations all draw from this generator, so one extra draw anywhere changes everything after
    // it.
    rng_.seed(s.seed);
    fs_ = Create(Keys({{s.keyLength, static_cast<uint8_t>(s.duplicates ? 1 : 0)}}), 1, 25);
    ASSERT_NE(fs_, nullptr);
  }

  std::string RandomKey() {
    const Scenario& s = GetParam();
    std::uniform_int_distribution<int> len(0, s.keyLength);
    std::uniform_int_distribution<int> byte(0, s.alphabet - 1);
    std::string k(static_cast<size_t>(len(rng_)), '\0');
    // Two draws are made: the first gives 0xFF with odds of 1 in alphabet, otherwise the second
    // picks a letter from 'A' on. std::string compares bytes as unsigned, so 0xFF sorts above the
    // letters in the reference, and the engine must agree.
    for (char& c : k) c = static_cast<char>(byte(rng_) == 0 ? 0xFF : 'A' + byte(rng_));
    return k;
  }

  bool Unique() const { return !GetParam().duplicates; }

  // The reference: entries ordered by (key, record); for a unique key at
  // most one per string.
  bool RefHasString(const std::string& k) const {
    // INT32_MIN sorts before any record number, so the search lands on the first entry with string
    // k, or on the next larger string if there is none.
    auto it = ref_.lower_bound({k, INT32_MIN});
    return it != ref_.end() && it->first == k;
  }

  void Insert() {
    const std::string k = RandomKey();
    std::vector<uint8_t> rec = Record(25, static_cast<uint32_t>(rng_()));
    isam::RecNo n = 0;
    ASSERT_TRUE(Ok(isam::InsertRecord(fs_, n, rec.data())));
    const isam::Status inserted = isam::InsertKey(fs_, 1, n, k);
    // A refused key leaves its record already stored. Removing that record keeps the count of
    // active records equal to the size of ref_, which the test compares after reopening.
    if (Unique() && RefHasString(k)) {
      ASSERT_EQ(inserted.Error(), 10230);
      (void)isam::RemoveRecord(fs_, n);
      return;
    }
    ASSERT_TRUE(Ok(inserted));
    ref_.insert({k, n});
    pos_[n] = pool_.size();
    pool_.push_back({k, n});
  }

  void Remove() {
    // Without this return, size() - 1 would wrap around on an empty pool.
    if (pool_.empty()) return;
    const size_t i = std::uniform_int_distribution<size_t>(0, pool_.size() - 1)(rng_);
    // A copy, because its slot in pool_ is overwritten below while the key and record number are
    // still needed.
    const Entry e = pool_[i];
    ASSERT_TRUE(Ok(isam::RemoveKey(fs_, 1, e.second, e.first)));
    ASSERT_TRUE(Ok(isam::RemoveRecord(fs_, e.second)));
    ref_.erase(e);
    // The last entry fills the hole, which avoids shifting the rest; the order of pool_ carries no
    // meaning.
    pool_[i] = pool_.back();
    pos_[pool_[i].second] = i;
    pool_.pop_back();
    pos_.erase(e.second);
  }

  void Find() {
    // About two searches in three use a stored key, so hits stay frequent even where random keys
    // seldom match. The empty test comes first, which also prevents a modulo by zero.
    const std::string k = pool_.empty() || rng_() % 3 == 0 ? RandomKey() : pool_[rng_() % pool_.size()].first;
    isam::RecNo n = 0;
    const isam::Status found = isam::FindExact(fs_, 1, n, k);
    auto it = ref_.lower_bound({k, INT32_MIN});
    if (it != ref_.end() && it->first == k) {
      ASSERT_TRUE(Ok(found));
      // With duplicates the engine must return the lowest record number of the equal strings, the
      // same entry lower_bound finds.
      ASSERT_EQ(n, it->second);
    } else {
      ASSERT_EQ(found.Error(), 10200);
    }
  }

  // Positions the cursor with FindAtLeast, then takes up to five steps in one random direction,
  // moving a reference iterator alongside. Running off either end must give that end's own error
  // and finishes the walk.
  void Walk() {
    std::string k = RandomKey();
    isam::RecNo n = 0;
    const isam::Status found = isam::FindAtLeast(fs_, 1, n, k);
    auto it = ref_.lower_bound({k, INT32_MIN});
    if (it == ref_.end()) {
      ASSERT_EQ(found.Error(), 10210);
      return;
    }
    ASSERT_TRUE(Ok(found));
    ASSERT_EQ(Entry(k, n), *it);
    const bool forward = rng_() % 2 == 0;
    for (int step = 0; step < 5; ++step) {
      isam::Status stepped;
      if (forward) {
        stepped = isam::StepNext(fs_, 1, n, k);
        if (++it == ref_.end()) {
          ASSERT_EQ(stepped.Error(), 10250);
          return;
        }
      } else {
        stepped = isam::StepPrev(fs_, 1, n, k);
        // Checked before the decrement, since begin() must not be stepped back.
        if (it == ref_.begin()) {
          ASSERT_EQ(stepped.Error(), 10260);
          return;
        }
        --it;
      }
      ASSERT_TRUE(Ok(stepped));
      ASSERT_EQ(Entry(k, n), *it);
    }
  }

  void ExpectScanMatches() {
    std::vector<Entry> got;
    isam::RecNo n = 0;
    std::string k;
    isam::Status step = isam::ResetCursor(fs_, 1);
    for (step = isam::StepNext(fs_, 1, n, k); step.Ok(); step = isam::StepNext(fs_, 1, n, k))
      got.push_back({k, n});
    EXPECT_EQ(step.Error(), 10250);
    // The four-iterator form also fails when the lengths differ, so a missing or extra entry at
    // the end is noticed.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref_.begin(), ref_.end()));
    EXPECT_EQ(EntriesOf(fs_, 1), static_cast<int32_t>(ref_.size()));
  }

  // Depth of the tree: the leftmost path from the root.
  int MaxDepth() {
    isam::RecNo n = 0;
    std::string k;
    (void)isam::ResetCursor(fs_, 1);
    (void)isam::StepNext(fs_, 1, n, k);
    return fs_->D(1).depth;
  }

  std::mt19937 rng_;
  isam::FileSet fs_ = nullptr;
  std::set<Entry> ref_;
  // Holds the same entries as ref_, but indexable, so Remove and Find can pick one at random in
  // constant time. Insert and Remove must change both together.
  std::vector<Entry> pool_;
  std::unordered_map<isam::RecNo, size_t> pos_;
};

TEST_P(RandomOps, MatchTheReferenceAndStaySound) {
  const Scenario& s = GetParam();
  // Grow for the first 60 %, then shrink: splits, shares, borrows, merges.
  for (int op = 0; op < s.ops; ++op) {
    // While growing, 60 % of operations insert and 20 % remove; afterwards it is 25 % and 55 %.
    // With 20000 operations and duplicates allowed, about 4800 entries exist at the turn
    // (operation 12000) and about 2400 at the end.
    const uint32_t dice = rng_() % 100;
    const bool growing = op < s.ops * 6 / 10;
    if (dice < (growing ? 60u : 25u)) {
      Insert();
    } else if (dice < 80) {
      Remove();
    } else if (dice < 90) {
      Find();
    } else {
      Walk();
    }
    // A failed ASSERT only leaves the helper it stands in, so the loop has to stop here before
    // engine and reference drift further apart.
    if (HasFatalFailure()) return;
  }
  ExpectScanMatches();
  ExpectSound(fs_);
  // Written to the test report for information; no depth is required.
  RecordProperty("depth", MaxDepth());
  ASSERT_TRUE(Ok(isam::CloseFileSet(fs_)));
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs_, Name())));
  ExpectSound(fs_);
  ExpectScanMatches();
  EXPECT_EQ(ActiveOf(fs_), static_cast<int32_t>(ref_.size()));
  // Empty it completely: the tree and the chains must still be sound.
  while (!pool_.empty()) {
    Remove();
    if (HasFatalFailure()) return;
  }
  ExpectScanMatches();
  // Root 0 marks a tree without pages in use.
  EXPECT_EQ(fs_->D(1).root, 0);
  ExpectSound(fs_);
}

INSTANTIATE_TEST_SUITE_P(Engine, RandomOps, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) {
                           std::string n = p.param.name;
                           // Test names may hold only letters, digits and underscores, so
                           // phone-12-unique becomes phone_12_unique.
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace rbtest
