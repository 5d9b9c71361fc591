// The Wildcat! 3.x files: the search path, MAKEWILD.DAT and CONFDESC.DAT at
// start-up, and the NODEINFO.DAT counters under their lock.
#include <gtest/gtest.h>

#include "door/bbs/activity_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "tests/door_logic/logic_fixture.h"

namespace rbtest {
namespace {

// One PATH string and the directories it must yield. The program's own directory is left out here
// because the test body puts it in front of each expected list.
struct DirsCase {
  const char* path;
  std::vector<std::string> dirs;
};

class SearchDirs : public ::testing::TestWithParam<DirsCase> {};

TEST_P(SearchDirs, Order) {
  // The program directory is searched ahead of PATH, so even an empty PATH still gives a list of
  // one.
  std::vector<std::string> want = {"/opt/rb"};
  want.insert(want.end(), GetParam().dirs.begin(), GetParam().dirs.end());
  EXPECT_EQ(door::WildcatSearchDirs("/opt/rb", GetParam().path), want);
}

// Both separators are covered. "/usr/bin:/srv/wc" splits at the colon, while "C:\WC30" must stay
// whole because its colon belongs to a drive letter. Empty entries, whether doubled or trailing,
// are dropped, and a trailing backslash such as the one on "D:\UTIL\" is kept.
INSTANTIATE_TEST_SUITE_P(
    Path, SearchDirs,
    ::testing::Values(DirsCase{"", {}}, DirsCase{"/usr/bin:/srv/wc", {"/usr/bin", "/srv/wc"}},
                      DirsCase{"/a::/b:", {"/a", "/b"}},
                      DirsCase{"C:\\WC30;;D:\\UTIL\\", {"C:\\WC30", "D:\\UTIL\\"}},
                      DirsCase{"C:\\WC30", {"C:\\WC30"}},  // one DOS entry, no ";"
                      DirsCase{"C:\\WC30;", {"C:\\WC30"}}));

// A MAKEWILD.DAT record with the sysop's name in it.
std::string MakeWild(const std::string& first, const std::string& last) {
  // Each name is a length byte followed by its text: the first name at 6 and 7, the last name at
  // 22 and 23, which leaves 15 bytes (7 to 21) for the first. Replacing as many bytes as are
  // inserted keeps the record at its full size, so names passed in must fit their fields.
  std::string rec(door::kMakeWildSize, '\0');
  rec[6] = static_cast<char>(first.size());
  rec.replace(7, first.size(), first);
  rec[22] = static_cast<char>(last.size());
  rec.replace(23, last.size(), last);
  return rec;
}

// Builds two records but puts a directory only in the first, as a length byte at 519 and text from
// 520. The rest is "x", so a loader that read the wrong record or offset would return x's and not
// the path.
std::string ConfDesc(const std::string& dir) {
  std::string rec(2 * door::kConfDescSize, 'x');
  rec[519] = static_cast<char>(dir.size());
  rec.replace(520, dir.size(), dir);
  return rec;
}

class WildcatTest : public LogicTest {
 protected:
  void SetUp() override {
    LogicTest::SetUp();
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    std::filesystem::create_directory(dir_ / "bin1");
    std::filesystem::create_directory(dir_ / "bin2");
    // PATH belongs to the whole process, so the old value is saved above and put back in TearDown.
    // The order matters to the tests: bin1 is searched before bin2.
    setenv("PATH", (dir_ / "bin1") .append(":").append(dir_ / "bin2").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    LogicTest::TearDown();
  }
  // Runs f and returns the code carried by RunEnded, or -1 if f returns normally. That keeps a run
  // ended with code 0 distinct from one that did not end.
  template <class F>
  int EndCode(F&& f) {
    try {
      f();
    } catch (const RunEnded& e) {
      return e.code;
    }
    return -1;
  }
  std::string oldPath_;
};

TEST_F(WildcatTest, MakeWildFromTheFirstPathDirectoryThatHasIt) {
  std::filesystem::create_directory(dir_ / "bin1/MAKEWILD.DAT");  // a directory: not a file
  dir_.Write("bin2/MAKEWILD.DAT", MakeWild("Jim", "Sysop"));
  door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat));
  EXPECT_EQ(door::SysopName(run_.bbs.wildcat), "Jim Sysop");
}

TEST_F(WildcatTest, SearchStopsAtTheFirstFind) {
  dir_.Write("bin1/makewild.dat", MakeWild("First", "Found"));  // names match in any case
  dir_.Write("bin2/MAKEWILD.DAT", MakeWild("Second", "One"));
  door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat));
  EXPECT_EQ(door::SysopName(run_.bbs.wildcat), "First Found");
}

TEST_F(WildcatTest, DosFormPathIsAccepted) {
  setenv("RB_DRIVE_W", dir_.path().c_str(), 1);
  // W: is mapped to the test directory by the variable above, so W:\BIN2 must reach bin2 in spite
  // of the case. The missing directory and the empty entry before it must not stop the search.
  setenv("PATH", "W:\\NOWHERE;;W:\\BIN2", 1);
  dir_.Write("bin2/MAKEWILD.DAT", MakeWild("Dos", "Form"));
  door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat));
  EXPECT_EQ(door::SysopName(run_.bbs.wildcat), "Dos Form");
  unsetenv("RB_DRIVE_W");
}

TEST_F(WildcatTest, OverlongNameLengthsStayInsideTheirFields) {
  std::string rec = MakeWild("A", "B");
  rec[6] = static_cast<char>(200);  // would run into the last name
  dir_.Write("bin1/MAKEWILD.DAT", rec);
  door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat));
  // The length of 200 is cut to the 15-byte field, then come one blank and the one-letter last
  // name: 17 characters.
  EXPECT_EQ(door::SysopName(run_.bbs.wildcat).size(), 15u + 1 + 1);
}

TEST_F(WildcatTest, MakeWildMissingEndsTheRunWithZero) {
  run_.log.NODEID = 0;  // read before the drop file: no node yet
  EXPECT_EQ(EndCode([this] { door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat)); }), 0);
  EXPECT_NE(Local().find("Unable to locate MAKEWILD.DAT in path"), std::string::npos);
  EXPECT_EQ(Log(0), std::vector<std::string>{"     Unable to locate MAKEWILD.DAT in path, exiting."});
}

TEST_F(WildcatTest, MakeWildTooShortIsAnIoErrorStop) {
  dir_.Write("bin1/MAKEWILD.DAT", std::string(100, '\0'));
  // This stop exits the process and throws nothing EndCode could catch, so it runs in a child
  // process.
  EXPECT_EXIT(door::Follow(run_, door::LoadMakeWild(door::BbsOutputOf(run_), run_.bbs.wildcat)), ::testing::ExitedWithCode(100), "");
}

TEST_F(WildcatTest, ConfDescRecordZero) {
  dir_.Write("bin2/CONFDESC.DAT", ConfDesc("C:\\WC30\\MSGS\\"));
  door::Follow(run_, door::LoadConfDesc(door::BbsOutputOf(run_), run_.bbs.wildcat));
  EXPECT_EQ(door::MailConferencePath(run_.bbs.wildcat), "C:\\WC30\\MSGS\\");
}

TEST_F(WildcatTest, ConfDescMissingIsLoggedAndEndsThroughShutdown) {
  EXPECT_EQ(EndCode([this] { door::Follow(run_, door::LoadConfDesc(door::BbsOutputOf(run_), run_.bbs.wildcat)); }), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"     Unable to locate CONFDESC.DAT in path, Exiting"});
}

// --- NODEINFO.DAT -------------------------------------------------------

std::string NodeInfo(uint32_t c32, uint16_t c16) {
  // The counters are stored low byte first, 32 bits at 51 and 16 bits at 57. The "n" filler and
  // the 10 bytes past the record let a whole-file comparison show that nothing else was changed.
  std::string rec(door::kNodeInfoSize + 10, 'n');
  for (int i = 0; i < 4; ++i) rec[51 + i] = static_cast<char>(c32 >> (8 * i));
  rec[57] = static_cast<char>(c16);
  rec[58] = static_cast<char>(c16 >> 8);
  return rec;
}

TEST_F(WildcatTest, CountersGoUpByOneAndWrap) {
  for (rb::NETTYPE net : {rb::NETTYPE::NO, rb::NETTYPE::MNET}) {
    cfg_.NETWORK = net;
    dir_.Write("bin1/NODEINFO.DAT", NodeInfo(41, 7));
    door::Follow(run_, door::BumpNodeInfo(cfg_, door::BbsOutputOf(run_)));
    EXPECT_EQ(dir_.Read("bin1/NODEINFO.DAT"), NodeInfo(42, 8));
    dir_.Write("bin1/NODEINFO.DAT", NodeInfo(0xFFFFFFFF, 0xFFFF));
    door::Follow(run_, door::BumpNodeInfo(cfg_, door::BbsOutputOf(run_)));
    EXPECT_EQ(dir_.Read("bin1/NODEINFO.DAT"), NodeInfo(0, 0));
  }
  // No time passed on the test clock, so a free record is updated without a single retry wait.
  EXPECT_EQ(clock_->ElapsedMs(), 0u);
}

TEST_F(WildcatTest, LockedRecordIsRetriedThenLeftAlone) {
  cfg_.NETWORK = rb::NETTYPE::MNET;
  dir_.Write("bin1/NODEINFO.DAT", NodeInfo(41, 7));
  plat::DosHandle other = plat::kNoHandle;  // another node holding the record
  ASSERT_EQ(plat::DosOpen(dir_ / "bin1/NODEINFO.DAT", plat::kModeRWShared, &other), 0);
  ASSERT_EQ(plat::DosLock(other, 0, door::kNodeInfoSize), 0);
  door::Follow(run_, door::BumpNodeInfo(cfg_, door::BbsOutputOf(run_)));
  // The last attempt is not followed by a wait, so 101 attempts make 100 waits, 25,000 ms on the
  // test clock.
  EXPECT_EQ(clock_->ElapsedMs(), 100u * 250u);  // 101 attempts, 250 ms apart
  EXPECT_EQ(dir_.Read("bin1/NODEINFO.DAT"), NodeInfo(41, 7));
  const std::string n = std::to_string(plat::kDosLockViolation);
  EXPECT_NE(Local().find("ERROR unable to Lock NODEINFO.DAT ERROR = " + n), std::string::npos);
  EXPECT_EQ(Log(), std::vector<std::string>{"ERROR Locking NODEINFO.DAT Error #" + n});

  // Without a network the lock is not asked for.
  cfg_.NETWORK = rb::NETTYPE::NO;
  // The other handle still holds its lock here, so the counters can only move if no lock is
  // requested.
  door::Follow(run_, door::BumpNodeInfo(cfg_, door::BbsOutputOf(run_)));
  EXPECT_EQ(dir_.Read("bin1/NODEINFO.DAT"), NodeInfo(42, 8));
  plat::DosClose(other);
}

// Whether another handle can lock the record now ("free" or "locked" on
// standard error), from an exit procedure that runs after the stop.
void ReportRecordLockAtExit(const std::string& path) {
  // The path is captured by value because the procedure runs after this function has returned. The
  // lock is tried only once the open has succeeded, so a failed open also reports "locked".
  plat::AddExitProc([path] {
    plat::DosHandle h = plat::kNoHandle;
    const bool free = plat::DosOpen(path, plat::kModeRWShared, &h) == plat::kDosOk &&
                      plat::DosLock(h, 0, door::kNodeInfoSize) == plat::kDosOk;
    std::fputs(free ? "record free\n" : "record locked\n", stderr);
  });
}

TEST_F(WildcatTest, AFailedWriteUnderTheLockStopsWithTheRecordFree) {
  const std::string path = dir_ / "bin1/NODEINFO.DAT";
  dir_.Write("bin1/NODEINFO.DAT", NodeInfo(41, 7));
  // The exit procedure has to be registered first, since the failing write ends the process inside
  // BumpNodeCounters. All of it happens in the child, so the forced write failure does not reach
  // the parent, which checks the exit code and the text on standard error.
  EXPECT_EXIT(
      {
        ReportRecordLockAtExit(path);
        plat::testing::FailNthWrite(1, ENOSPC);  // the disk is full
        door::BumpNodeCounters(path, true);
      },
      ::testing::ExitedWithCode(plat::kRtDiskWrite), "record free");
}

TEST_F(WildcatTest, NodeInfoMissingIsLoggedAndTheDoorGoesOn) {
  // Unlike the other two files, a missing NODEINFO.DAT must not raise RunEnded. Nothing here
  // catches it, so an ended run would fail the test.
  door::Follow(run_, door::BumpNodeInfo(cfg_, door::BbsOutputOf(run_)));
  EXPECT_EQ(Log(), std::vector<std::string>{"     Unable to find NODEINFO.DAT in path"});
}

}  // namespace
}  // namespace rbtest
