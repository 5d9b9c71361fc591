// RBDATA: the name key's reordering and the door's operations with their
// messages (network off, as with NETWORK set to NO).
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "isam/fileset.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/dos_fault.h"
#include "tests/support/engine_status.h"
#include "peer.h"
#include "station.h"

namespace rbtest {
namespace {

// Whether RBDATA holds the number; an engine failure is a test failure.
bool Has(isam::FileSet fs, std::string_view phone) {
  bool has = false;
  EXPECT_TRUE(Ok(rb::RbdataHasNumber(fs, phone, has)));
  return has;
}

// The last word moves to the front and letters become capitals. In the fourth case the result
// stops at 40 characters, so "WORDS IN" is lost.
TEST(RbdataNameKey, LastWordFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN Q PUBLIC", "PUBLIC JOHN Q"},
      {"mary ann smith", "SMITH MARY ANN"},
      {"SMITH", "SMITH"},
      {"A VERY LONG NAME OF SOMEONE WITH MANY WORDS IN IT", "IT A VERY LONG NAME OF SOMEONE WITH MANY"},
  };
  for (const auto& [name, keyed] : cases) EXPECT_EQ(rb::NameKeyText(name), keyed) << name;
  EXPECT_EQ(rb::NameKey("smith john"), rb::NameKey("SMITH JOHN"));
  // The key's size is fixed: 30 bytes here, though the name has only 13 characters.
  EXPECT_EQ(rb::NameKey("JOHN Q PUBLIC").size(), 30u);
  EXPECT_EQ(rb::PhoneKey("913-555-1234").size(), 12u);
}

class RbdataDoor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    isam::EngineStart();
    (void)isam::ReservePageCache(0);
    isam::SetNetKind(isam::NetKind::NetNone);
    (void)isam::NetStart(false);
  }
  void SetUp() override {
    dir_ = MakeTempDir("rbdata") + "/";
    out_.log = [this](std::string_view l) { log_.emplace_back(l); };
    out_.console = [this](std::string_view l) { console_.emplace_back(l); };
    out_.progress = [this](std::string_view l) { progress_.emplace_back(l); };
  }
  void TearDown() override {
    (void)isam::UnlockAllFileSets();
    if (fs_ != nullptr) (void)isam::CloseSharedFileSet(fs_);
    RemoveTree(dir_);
  }
  std::string dir_;
  isam::FileSet fs_ = nullptr;
  rb::RbdataOutput out_;
  std::vector<std::string> log_, console_, progress_;
};

TEST_F(RbdataDoor, FirstRunCreatesTheSet) {
  ASSERT_TRUE(Ok(rb::OpenRbdata(dir_, fs_, out_)));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(ReadFileBytes(dir_ + "RBDATA.DAT").size(), 61u);
  EXPECT_EQ(ReadFileBytes(dir_ + "RBDATA.IX").size(), 3732u);
  EXPECT_TRUE(FileExists(dir_ + "RBDATA.DIA"));
  EXPECT_TRUE(fs_->journaled);  // journaled from its first change
  EXPECT_FALSE(FileExists(dir_ + "RBDATA.DA$") || FileExists(dir_ + "RBDATA.IX$"));
}

TEST_F(RbdataDoor, AppendsAndFindsTheOwner) {
  ASSERT_TRUE(Ok(rb::OpenRbdata(dir_, fs_, out_)));
  ASSERT_TRUE(
      Ok(rb::AppendVerified(fs_, "913-555-1234", "JOHN SMITH", rb::RbdataDate(1996, 3, 1), out_)));
  EXPECT_EQ(progress_, (std::vector<std::string>{"\xFE Writing RB Data File", "\xFE Writing RB Index File"}));
  (void)isam::UnlockFileSet(fs_);
  (void)isam::CloseSharedFileSet(fs_);
  ASSERT_TRUE(Ok(rb::OpenRbdata(dir_, fs_, out_)));  // exists now: journaled
  EXPECT_TRUE(fs_->journaled);
  EXPECT_TRUE(Has(fs_, "913-555-1234"));
  EXPECT_FALSE(Has(fs_, "913-555-1235"));
  rb::RBDATAREC r;
  ASSERT_TRUE(Ok(rb::RbdataFindOwner(fs_, "913-555-1234", &r)));
  EXPECT_EQ(r.NAME, "JOHN SMITH");
  EXPECT_EQ(r.COUNT, 1);
  EXPECT_EQ(r.DATEVERIFIED, static_cast<uint16_t>(144696));  // 1 March 1996

  // The same number again: found under the lock, nothing written.
  EXPECT_FALSE(rb::AppendVerified(fs_, "913-555-1234", "JANE SMITH", 0, out_).Ok());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "     Error Writing RB Index File 1. ERROR = 10230");
}

// An append is one unit: a write that fails anywhere in it (a full disk
// here, at every write in turn) leaves RBDATA without any of the entry, its
// keys in step with its records, and the next append goes through.
TEST_F(RbdataDoor, AnAppendThatFailsStoresNothingOfTheEntry) {
  ASSERT_TRUE(Ok(rb::OpenRbdata(dir_, fs_, out_)));
  ASSERT_TRUE(Ok(rb::AppendVerified(fs_, "913-555-0001", "FIRST CALLER", 0, out_)));
  bool appended = false;
  for (int n = 1; n < 40 && !appended; ++n) {
    SCOPED_TRACE("failed write " + std::to_string(n));
    const std::string phone = "913-555-" + std::to_string(1000 + n);
    log_.clear();
    plat::testing::FailNthWrite(static_cast<uint64_t>(n), ENOSPC);
    appended = rb::AppendVerified(fs_, phone, "LATER CALLER", 0, out_).Ok();
    plat::testing::ResetFaults();
    EXPECT_EQ(rb::CheckFileSetAndKeys(fs_), std::vector<std::string>{});
    EXPECT_EQ(Has(fs_, phone), appended);
    int32_t active = 0;
    EXPECT_TRUE(Ok(isam::ActiveRecordCount(fs_, active)));
    EXPECT_EQ(active, appended ? 2 : 1);
    if (!appended) {
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_EQ(log_[0], "     Error Writing RB Data File. ERROR = 10005");
      // It goes through now, and is removed again for the next round.
      ASSERT_TRUE(Ok(rb::AppendVerified(fs_, phone, "LATER CALLER", 0, out_)));
      isam::Unit removal(fs_);
      isam::RecNo rec = 0;
      (void)isam::FindExact(fs_, rb::kPhoneKey, rec, rb::PhoneKey(phone));
      (void)isam::RemoveKey(fs_, rb::kPhoneKey, rec, rb::PhoneKey(phone));
      (void)isam::RemoveKey(fs_, rb::kNameKey, rec, rb::NameKey("LATER CALLER"));
      (void)isam::RemoveRecord(fs_, rec);
      ASSERT_TRUE(Ok(removal.Commit()));
    }
  }
  EXPECT_TRUE(appended) << "the appends never ran past their last write";
}

TEST_F(RbdataDoor, ModifiedMarkIsReportedAsCorrupt) {
  // A door stopped without closing a set it had open without the journal.
  (void)isam::CreateFileSet(fs_, dir_ + "RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                            rb::RbdataKeySpecs());
  (void)isam::CloseFileSet(fs_);
  {
    std::fstream f(dir_ + "RBDATA.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('\1');
  }
  EXPECT_FALSE(rb::OpenRbdata(dir_, fs_, out_).Ok());
  EXPECT_EQ(console_, std::vector<std::string>{"Sorry, RB Database Corrupt."});
  EXPECT_EQ(log_, std::vector<std::string>{"     RB DataBase Corrupt."});
}

// What a first run can find without a data file: an index a stopped
// create left (empty, with its new files), or the index of a register whose
// data file the sysop deleted, or one that is no index at all.  The create
// makes a whole, empty set over it.
TEST_F(RbdataDoor, ACreateReplacesWhatIsLeftWithoutADataFile) {
  // The index of a register with one entry, and of a new one.
  auto indexOf = [&](int entries) {
    const std::string made = MakeTempDir("rbdata_made") + "/";
    isam::FileSet fs = nullptr;
    EXPECT_TRUE(Ok(rb::OpenRbdata(made, fs, out_)));
    if (entries > 0) {
      EXPECT_TRUE(Ok(rb::AppendVerified(fs, "913-555-0001", "OLD CALLER", 0, out_)));
    }
    (void)isam::UnlockFileSet(fs);
    (void)isam::CloseSharedFileSet(fs);
    const std::vector<uint8_t> ix = ReadFileBytes(made + "RBDATA.IX");
    RemoveTree(made);
    return std::string(ix.begin(), ix.end());
  };
  const std::string fullIndex = indexOf(1);
  const std::string emptyIndex = indexOf(0);
  struct Leftover {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Leftover kCases[] = {
      {"a stopped create's", {{"RBDATA.IX", emptyIndex}, {"RBDATA.DA$", "x"}, {"RBDATA.IX$", "y"}}},
      {"a register's index", {{"RBDATA.IX", fullIndex}}},
      {"no index at all", {{"RBDATA.IX", "not an index"}}},
  };
  for (const Leftover& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir("rbdata_left") + "/";
    for (const auto& [file, bytes] : c.files) std::ofstream(dir + file, std::ios::binary) << bytes;
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(rb::OpenRbdata(dir, fs, out_))) << ::testing::PrintToString(log_);
    EXPECT_EQ(rb::CheckFileSetAndKeys(fs), std::vector<std::string>{});
    EXPECT_FALSE(Has(fs, "913-555-0001"));
    EXPECT_TRUE(Ok(rb::AppendVerified(fs, "913-555-0002", "NEW CALLER", 0, out_)));
    EXPECT_TRUE(Has(fs, "913-555-0002"));
    (void)isam::UnlockFileSet(fs);
    (void)isam::CloseSharedFileSet(fs);
    EXPECT_FALSE(FileExists(dir + "RBDATA.DA$") || FileExists(dir + "RBDATA.IX$"));
    RemoveTree(dir);
  }
}

TEST_F(RbdataDoor, CreateFailureIsLogged) {
  EXPECT_FALSE(rb::OpenRbdata(dir_ + "missing/", fs_, out_).Ok());
  // A directory that is not there: no wait for it, path not found.
  EXPECT_EQ(log_, std::vector<std::string>{"     Create RB Database Error. ERROR = 9900"});
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// Two nodes starting at once on a board without RBDATA (network on): while
// the other node creates the set it holds the dialog file's writer region;
// this door's create is retried as its open would be, and the attempt after
// the other node is done opens the set that node made.
class RbdataTwoNodes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    isam::EngineStart();
    (void)isam::ReservePageCache(0);
    isam::SetNetKind(isam::NetKind::NetStation);
    isam::SetStationNumber(1);
    (void)isam::NetStart(true);
  }
  static void TearDownTestSuite() { isam::NetStop(); }
};

// The other node: it holds the writer region of RBDATA.DIA until the first
// wait of this door, then finishes its create (a set holding one entry,
// made beforehand elsewhere) and lets go.
class OtherNode : public plat::WaitSource {
 public:
  OtherNode(const std::string& dir, const std::string& made) : dir_(dir), made_(made) {
    { std::ofstream(dir + "RBDATA.DIA", std::ios::binary).put('\0'); }
    EXPECT_EQ(dia_.Open(dir + "RBDATA.DIA", plat::kModeRWShared), plat::kDosOk);
    EXPECT_EQ(plat::DosLock(dia_.get(), 0, 1), plat::kDosOk);
  }
  void Poll() override {
    if (done_) return;
    done_ = true;
    for (const char* f : {"RBDATA.IX", "RBDATA.DAT"})
      std::filesystem::copy_file(made_ + f, dir_ + f, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(plat::DosUnlock(dia_.get(), 0, 1), plat::kDosOk);
    (void)dia_.Close();
  }

 private:
  std::string dir_, made_;
  plat::DosFile dia_;
  bool done_ = false;
};

TEST_F(RbdataTwoNodes, TheSecondNodesCreateIsRetriedAndOpensTheFirstsSet) {
  const std::string made = MakeTempDir("rbdata_made") + "/";
  {
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(rb::OpenRbdata(made, fs, {})));
    (void)isam::LockFileSet(fs);
    ASSERT_TRUE(Ok(rb::AppendVerified(fs, "913-555-0001", "OTHER NODES CALLER", 0, {})));
    (void)isam::UnlockFileSet(fs);
    (void)isam::CloseSharedFileSet(fs);
  }
  const std::string dir = MakeTempDir("rbdata_race") + "/";
  plat::SimClock clock(plat::DateTime{1996, 3, 1, 0, 12, 0, 0, 0});
  plat::Clock* real = plat::SetClock(&clock);
  OtherNode other(dir, made);
  plat::AddWaitSource(&other);
  std::vector<std::string> log, progress;
  rb::RbdataOutput out;
  out.log = [&](std::string_view l) { log.emplace_back(l); };
  out.progress = [&](std::string_view l) { progress.emplace_back(l); };
  isam::FileSet fs = nullptr;
  const bool opened = rb::OpenRbdata(dir, fs, out).Ok();
  plat::RemoveWaitSource(&other);
  plat::SetClock(real);
  ASSERT_TRUE(opened) << ::testing::PrintToString(log);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(progress, std::vector<std::string>{"\xFE Error Opening RB Database. ERROR = 10355 Retry#1"});
  EXPECT_TRUE(Has(fs, "913-555-0001"));  // the other node's set
  (void)isam::CloseSharedFileSet(fs);
  RemoveTree(dir);
  RemoveTree(made);
}

}  // namespace
}  // namespace rbtest
