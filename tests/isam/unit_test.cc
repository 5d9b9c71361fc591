// Units of several operations (isam/shared/unit.h) in one process: what a
// committed unit leaves, how a failing operation, a failed commit and
// AbortUnit take the whole unit back (records, keys, both free chains), and
// the rules of the contract, on the three kinds of set a unit runs on:
// single-user (journal in memory), shared without journal and journaled
// (journal in the dialog file).  The small cache makes pages leave it in
// the middle of a unit.
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "common/rbdata.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "isam_fixture.h"
#include "platform/dos_fault.h"

namespace rbtest {
namespace {

enum class Kind { SingleUser, Shared, Journaled };

std::string PhoneOf(int i) { return "316-555-" + std::to_string(1000 + i); }
std::string NameOf(int i) { return "CALLER NUMBER " + std::to_string(i % 7) + " " + std::to_string(i); }

rb::RbdataBytes Entry(const std::string& phone, const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  r.COUNT = 1;
  return rb::EncodeRbdata(r);
}

// What a set holds, without record numbers: the active records' bytes and
// each key's entries as (key, bytes of the record it names).
struct Content {
  std::multiset<std::string> records;
  std::multiset<std::pair<std::string, std::string>> keys[2];
  bool operator==(const Content& o) const {
    return records == o.records && keys[0] == o.keys[0] && keys[1] == o.keys[1];
  }
};

class UnitTest : public IsamTest, public ::testing::WithParamInterface<Kind> {
 public:
  void SetUp() override {
    IsamTest::SetUp();
    isam::SetNetKind(isam::NetKind::NetNone);
    (void)isam::NetStart(false);
    isam::FileSet made = nullptr;
    ASSERT_TRUE(Ok(isam::CreateFileSet(made, Name(), rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                       rb::RbdataKeySpecs())));
    (void)isam::CloseFileSet(made);
    Open();
    // Enough entries for two-level keys, then a third of them removed, so
    // that both free chains hold slots and pages (one unit: one commit).
    (void)isam::BeginUnit(fs_);
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(Ok(Add(i)));
    for (int i = 0; i < 150; i += 3) ASSERT_TRUE(Ok(Remove(i)));
    ASSERT_TRUE(Ok(isam::CommitUnit(fs_)));
    Settle();
  }
  void TearDown() override {
    plat::testing::ResetFaults();
    IsamTest::TearDown();
  }

  void Open() {
    isam::Status opened;
    switch (GetParam()) {
      case Kind::SingleUser:
        opened = isam::OpenFileSet(fs_, Name());
        break;
      case Kind::Shared:
        opened = isam::OpenSharedFileSet(fs_, Name());
        break;
      case Kind::Journaled:
        opened = isam::OpenJournaledFileSet(fs_, Name());
        break;
    }
    ASSERT_TRUE(Ok(opened));
    ASSERT_TRUE(Ok(isam::LockFileSet(fs_)));
  }
  // The lock period ends (the changes are published) and a new one begins.
  void Settle() {
    ASSERT_TRUE(Ok(isam::UnlockFileSet(fs_)));
    ASSERT_TRUE(Ok(isam::LockFileSet(fs_)));
  }

  // The three kinds of unit the programs make; each returns the status of
  // the operation that failed.
  isam::Status Add(int i) {
    const rb::RbdataBytes e = Entry(PhoneOf(i), NameOf(i));
    isam::RecNo n = 0;
    const isam::Status inserted = isam::InsertRecord(fs_, n, e.data());
    return inserted.Ok() ? Keys(true, n, i) : inserted;
  }
  isam::Status Remove(int i) {
    isam::RecNo n = 0;
    if (const isam::Status s = Find(i, &n); !s.Ok()) return s;
    if (const isam::Status s = Keys(false, n, i); !s.Ok()) return s;
    return isam::RemoveRecord(fs_, n);
  }
  // Entry i gets the number and name of entry j, in place.
  isam::Status Rewrite(int i, int j) {
    isam::RecNo n = 0;
    if (const isam::Status s = Find(i, &n); !s.Ok()) return s;
    if (const isam::Status s = Keys(false, n, i); !s.Ok()) return s;
    const rb::RbdataBytes e = Entry(PhoneOf(j), NameOf(j));
    const isam::Status written = isam::WriteRecord(fs_, n, e.data());
    return written.Ok() ? Keys(true, n, j) : written;
  }
  isam::Status Find(int i, isam::RecNo* n) {
    return isam::FindExact(fs_, rb::kPhoneKey, *n, rb::PhoneKey(PhoneOf(i)));
  }
  // Both keys of entry i, record n, put in or taken out.
  isam::Status Keys(bool insert, isam::RecNo n, int i) {
    for (const auto& [k, key] : {std::pair{rb::kPhoneKey, rb::PhoneKey(PhoneOf(i))},
                                 std::pair{rb::kNameKey, rb::NameKey(NameOf(i))}}) {
      const isam::Status s =
          insert ? isam::InsertKey(fs_, k, n, key) : isam::RemoveKey(fs_, k, n, key);
      if (!s.Ok()) return s;
    }
    return isam::Status();
  }

  Content Snapshot() {
    Content c;
    std::map<isam::RecNo, std::string> bytes;
    const int32_t len = LengthOf(fs_);
    std::vector<uint8_t> r(static_cast<size_t>(len));
    for (isam::RecNo n = 1; n <= fs_->D(0).allocated; ++n) {
      EXPECT_TRUE(Ok(isam::ReadRecord(fs_, n, r.data())));
      if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) {
        bytes[n] = std::string(r.begin() + 4, r.end());
        c.records.insert(bytes[n]);
      }
    }
    for (int k = 1; k <= 2; ++k) {
      isam::Status step = isam::ResetCursor(fs_, k);
      isam::RecNo n = 0;
      std::string key;
      for (step = isam::StepNext(fs_, k, n, key); step.Ok(); step = isam::StepNext(fs_, k, n, key))
        c.keys[k - 1].insert({key, bytes[n]});
    }
    return c;
  }
  void ExpectSoundAndMatching() {
    for (const std::string& p : rb::CheckFileSetAndKeys(fs_)) ADD_FAILURE() << p;
  }

  isam::FileSet fs_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnitTest,
                         ::testing::Values(Kind::SingleUser, Kind::Shared, Kind::Journaled),
                         [](const auto& p) {
                           return p.param == Kind::SingleUser ? std::string("SingleUser")
                                  : p.param == Kind::Shared   ? std::string("Shared")
                                                              : std::string("Journaled");
                         });

TEST_P(UnitTest, ACommittedUnitHoldsEveryChangeAndLeavesNoJournal) {
  Content want = Snapshot();
  ASSERT_TRUE(Ok(isam::BeginUnit(fs_)));
  EXPECT_TRUE(isam::UnitOpen(fs_));
  ASSERT_TRUE(Ok(Add(500)));
  ASSERT_TRUE(Ok(Remove(1)));
  ASSERT_TRUE(Ok(Rewrite(2, 501)));
  // Inside the unit its reads see its changes.
  isam::RecNo n = 0;
  EXPECT_TRUE(Ok(Find(501, &n)));
  ASSERT_TRUE(Ok(isam::CommitUnit(fs_)));
  EXPECT_FALSE(isam::UnitOpen(fs_));
  ExpectSoundAndMatching();
  const Content got = Snapshot();
  EXPECT_NE(got, want);
  EXPECT_TRUE(Ok(Find(500, &n)));
  EXPECT_FALSE(Find(1, &n).Ok());
  EXPECT_FALSE(Find(2, &n).Ok());
  if (GetParam() != Kind::SingleUser) {
    EXPECT_EQ(ReadFile(File("RBDATA.DIA")).size(), 1u);  // the journal is cut
  }
  // And it stays so after the set is closed and opened again.
  (void)isam::UnlockFileSet(fs_);
  (void)isam::CloseAllFileSets();
  fs_ = nullptr;
  Open();
  EXPECT_EQ(Snapshot(), got);
  ExpectSoundAndMatching();
}

// Every way a unit ends without its changes: the set is as before the unit,
// both free chains included, and the unit refuses further changes until it
// is ended.
TEST_P(UnitTest, AUnitThatFailsOrIsAbortedIsTakenBackWhole) {
  struct Case {
    const char* what;
    // The unit's work after the changes below; returns the error it gave.
    std::function<int(UnitTest&)> fail;
    int error;  // of the failing step
  };
  const Case cases[] = {
      {"a key that is there already", [](UnitTest& t) { return int{t.Add(4).Error()}; },
       isam::err::kKeyExists},
      {"a key that is not there",
       [](UnitTest& t) {
         return int{isam::RemoveKey(t.fs_, rb::kPhoneKey, 1, rb::PhoneKey(PhoneOf(999))).Error()};
       },
       isam::err::kKeyNotFound},
      {"a key longer than its key",
       [](UnitTest& t) {
         return int{isam::InsertKey(t.fs_, rb::kPhoneKey, 1, std::string(13, 'X')).Error()};
       },
       isam::err::kKeyTooLong},
      {"a commit whose first write fails",
       [](UnitTest& t) {
         plat::testing::FailNthWrite(1, ENOSPC);
         return int{isam::CommitUnit(t.fs_).Error()};
       },
       isam::err::kUnitRolledBack},
      {"AbortUnit",
       [](UnitTest& t) {
         const isam::Status aborted = isam::AbortUnit(t.fs_);
         return aborted.Ok() ? -1 : aborted.Error();
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Content before = Snapshot();
    const int32_t freeRecords = fs_->D(0).freeCount;
    ASSERT_TRUE(Ok(isam::BeginUnit(fs_)));
    // Every slot off both free chains and more (pages leave the cache on
    // the way), a removal, a rewrite in place.
    for (int i = 600; i < 800; ++i) ASSERT_TRUE(Ok(Add(i)));
    ASSERT_TRUE(Ok(Remove(5)));
    ASSERT_TRUE(Ok(Rewrite(7, 1700)));
    EXPECT_EQ(c.fail(*this), c.error);
    if (isam::UnitOpen(fs_)) {
      // Taken back already: no more changes, and the commit says so.
      const isam::Status refused = Add(1850);
      EXPECT_FALSE(refused.Ok());
      EXPECT_EQ(refused.Error(), isam::err::kUnitRolledBack);
      EXPECT_EQ(isam::CommitUnit(fs_).Error(), isam::err::kUnitRolledBack);
    }
    EXPECT_FALSE(isam::UnitOpen(fs_));
    ExpectSoundAndMatching();
    EXPECT_EQ(fs_->D(0).freeCount, freeRecords);
    EXPECT_TRUE(Snapshot() == before);
    Settle();
    EXPECT_TRUE(Snapshot() == before);
  }
}

TEST_P(UnitTest, TheUnitObjectTakesBackWhatWasNotCommittedAndKeepsTheError) {
  const Content before = Snapshot();
  isam::Status failed;
  {
    isam::Unit unit(fs_);
    ASSERT_TRUE(Ok(unit.Began()));
    ASSERT_TRUE(Ok(Add(900)));
    // A duplicate: the unit is taken back, the failing step's error kept.
    failed = unit.TakeBack(isam::InsertKey(fs_, rb::kPhoneKey, 1, rb::PhoneKey(PhoneOf(900))));
  }
  EXPECT_EQ(failed.Error(), isam::err::kKeyExists);
  EXPECT_TRUE(Snapshot() == before);
  {
    isam::Unit unit(fs_);
    ASSERT_TRUE(Ok(Add(901)));
  }  // no Commit: taken back
  EXPECT_TRUE(Snapshot() == before);
  {
    isam::Unit unit(fs_);
    ASSERT_TRUE(Ok(Add(902)));
    EXPECT_TRUE(Ok(unit.Commit()));
    EXPECT_EQ(unit.Commit().Error(), isam::err::kUnitState);  // ended already
  }
  isam::RecNo n = 0;
  EXPECT_TRUE(Ok(Find(902, &n)));
}

TEST_P(UnitTest, TheContractsRules) {
  EXPECT_EQ(isam::CommitUnit(fs_).Error(), isam::err::kUnitState);  // none open
  EXPECT_EQ(isam::AbortUnit(fs_).Error(), isam::err::kUnitState);
  ASSERT_TRUE(Ok(isam::BeginUnit(fs_)));
  EXPECT_EQ(isam::BeginUnit(fs_).Error(), isam::err::kUnitState);  // one at a time
  if (GetParam() != Kind::SingleUser) {
    // The lock outlives the unit.
    EXPECT_EQ(isam::UnlockFileSet(fs_).Error(), isam::err::kUnitState);
    EXPECT_EQ(isam::ReadLockFileSet(fs_).Error(), isam::err::kUnitState);
  }
  EXPECT_TRUE(Ok(isam::AbortUnit(fs_)));
  if (GetParam() != Kind::SingleUser) {
    (void)isam::UnlockFileSet(fs_);
    EXPECT_EQ(isam::BeginUnit(fs_).Error(), isam::err::kUnitNoLock);
    (void)isam::LockFileSet(fs_);
  }
  EXPECT_EQ(isam::BeginUnit(nullptr).Error(), isam::err::kNotOpen);
}

// A unit still open when its set is closed (the program ends) is taken back.
TEST_P(UnitTest, CloseTakesAnOpenUnitBack) {
  const Content before = Snapshot();
  (void)isam::BeginUnit(fs_);
  ASSERT_TRUE(Ok(Add(950)));
  ASSERT_TRUE(Ok(Remove(8)));
  (void)isam::UnlockAllFileSets();  // the exit chain's order
  (void)isam::CloseAllFileSets();
  fs_ = nullptr;
  Open();
  EXPECT_TRUE(Snapshot() == before);
  ExpectSoundAndMatching();
}

}  // namespace
}  // namespace rbtest
