// The drop-file readers on good, short, empty, long and odd files, the
// start-up step with its log lines and exits, and the USERINFO.DAT rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <filesystem>

#include "door/bbs/activity_log.h"

#include "door/dropfile.h"
#include "door/dropfile_text.h"
#include "platform/dos_fault.h"
#include "tests/door_logic/logic_fixture.h"

namespace rbtest {
namespace {

using door::CallerInfo;

// A DOOR.SYS of 26 lines with the fields the door reads set to recognisable
// values; `change` edits line n (1-based) before the file is written.
std::vector<std::string> DoorSys() {
  std::vector<std::string> l(30, "x");
  l[0] = "COM2:";
  l[3] = "7";
  l[4] = "2400";
  l[9] = "JOHN SMITH";
  l[10] = "TOPEKA, KS";
  l[11] = "913-555-1234";
  l[13] = "SECRET";
  l[14] = "20";
  l[19] = "GR";
  l[25] = "1234";
  return l;
}

std::vector<std::string> UserInfo(const std::string& profile) {
  std::vector<std::string> l(14);
  // Each line carries its own number, so a line lost, doubled or moved by the rewrite changes the
  // text that is compared.
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = "line" + std::to_string(i + 1);
  l[11] = profile;
  return l;
}

std::vector<std::string> CallInfo() {
  std::vector<std::string> l(36, "x");
  l[0] = "MARY JONES";
  l[3] = "20";
  l[5] = "COLOR";
  l[6] = "PASS";
  l[7] = "42";
  l[16] = "316-555-9876";
  l[28] = "COM1";
  l[30] = "9600";
  l[34] = "3";
  return l;
}

class DropFileTest : public LogicTest {};

TEST_F(DropFileTest, DoorSysAndUserInfo) {
  dir_.Write("DOOR.SYS", DosLines(DoorSys()));
  dir_.Write("USERINFO.DAT", DosLines(UserInfo("NEW")));
  CallerInfo ci;
  ci.DIALNUM = "stale";
  // The first argument picks the format: true reads DOOR.SYS and then USERINFO.DAT, false reads
  // CALLINFO.BBS. No value back means no fault; a fault names the file and the reason.
  ASSERT_EQ(door::ReadDropFiles(true, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.COMPORT, 2);
  EXPECT_EQ(ci.NODEID, 7);
  EXPECT_EQ(ci.BAUDRATE, 2400);
  EXPECT_EQ(ci.USERNAME, "JOHN SMITH");
  EXPECT_EQ(ci.WHEREFROM, "TOPEKA, KS");
  EXPECT_EQ(ci.PHONENUM, "913-555-1234");
  EXPECT_EQ(ci.PASSWORD, "SECRET");
  EXPECT_EQ(ci.LEVEL, 20);          // from DOOR.SYS line 15
  EXPECT_EQ(ci.LEVELSTR, "NEW");    // from USERINFO.DAT line 12
  EXPECT_TRUE(ci.COLOR);
  EXPECT_EQ(ci.RECNUM, 1234);
  EXPECT_EQ(ci.DIALNUM, "");        // cleared before reading
}

TEST_F(DropFileTest, CallInfo) {
  dir_.Write("CALLINFO.BBS", DosLines(CallInfo()));
  CallerInfo ci;
  // Neither DOOR.SYS nor USERINFO.DAT exists here, so success also shows that this format does not
  // ask for them.
  ASSERT_EQ(door::ReadDropFiles(false, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.USERNAME, "MARY JONES");
  EXPECT_EQ(ci.LEVELSTR, "20");
  EXPECT_EQ(ci.LEVEL, 20);
  EXPECT_TRUE(ci.COLOR);
  EXPECT_EQ(ci.PASSWORD, "PASS");
  EXPECT_EQ(ci.RECNUM, 42);
  EXPECT_EQ(ci.PHONENUM, "316-555-9876");
  EXPECT_EQ(ci.COMPORT, 1);
  EXPECT_EQ(ci.BAUDRATE, 9600);
  EXPECT_EQ(ci.NODEID, 3);
  EXPECT_EQ(ci.WHEREFROM, "");  // CALLINFO.BBS never fills it
}

// One line of DOOR.SYS changed, and what the record then holds.
struct LineCase {
  // The text becomes the name of the test case, so it must stay unique even after its punctuation
  // and blanks are turned into underscores.
  const char* what;
  // Counted from 1 as in the file layout. It must lie between 1 and 30, because the test subtracts
  // 1 and indexes the vector without a check.
  std::size_t line;
  std::string text;
  std::function<void(const CallerInfo&)> check;
};

// WithParamInterface adds the parameter to a fixture that already has a base class, so these cases
// keep the temporary directory of the other tests.
class DoorSysLines : public DropFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DoorSysLines, Field) {
  const LineCase& c = GetParam();
  std::vector<std::string> l = DoorSys();
  l[c.line - 1] = c.text;
  dir_.Write("DOOR.SYS", DosLines(l));
  // The changed line is in DOOR.SYS, but a whole USERINFO.DAT is still needed: without it the
  // reader returns a fault and the case stops before its check.
  dir_.Write("USERINFO.DAT", DosLines(UserInfo("NEW")));
  CallerInfo ci;
  ASSERT_EQ(door::ReadDropFiles(true, dir_.path(), ci), std::nullopt);
  c.check(ci);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, DoorSysLines,
    ::testing::Values(
        LineCase{"COM0 is a local login", 1, "COM0:", [](auto& c) { EXPECT_EQ(c.COMPORT, 0); }},
        LineCase{"COM5 is out of range", 1, "COM5:", [](auto& c) { EXPECT_EQ(c.COMPORT, 0); }},
        LineCase{"COM10 reads as 1", 1, "COM10", [](auto& c) { EXPECT_EQ(c.COMPORT, 1); }},
        LineCase{"short port line", 1, "CO", [](auto& c) { EXPECT_EQ(c.COMPORT, 0); }},
        LineCase{"blanks around a number", 4, "  12  ", [](auto& c) { EXPECT_EQ(c.NODEID, 12); }},
        LineCase{"not a number", 4, "12a", [](auto& c) { EXPECT_EQ(c.NODEID, 0); }},
        LineCase{"empty number", 4, "", [](auto& c) { EXPECT_EQ(c.NODEID, 0); }},
        LineCase{"negative node", 4, "-3", [](auto& c) { EXPECT_EQ(c.NODEID, -3); }},
        LineCase{"beyond 32 bits", 26, "99999999999", [](auto& c) { EXPECT_EQ(c.RECNUM, 0); }},
        LineCase{"speed kept to 16 bits", 5, "115200",
                 [](auto& c) { EXPECT_EQ(c.BAUDRATE, 115200 & 0xFFFF); }},
        LineCase{"lower-case gr is not colour", 20, "gr", [](auto& c) { EXPECT_FALSE(c.COLOR); }},
        LineCase{"GR with a blank is not colour", 20, "GR ",
                 [](auto& c) { EXPECT_FALSE(c.COLOR); }},
        LineCase{"a very long name is cut", 10, std::string(1000, 'N'),
                 [](auto& c) { EXPECT_EQ(c.USERNAME, std::string(door::kMaxField, 'N')); }},
        LineCase{"control characters kept as text", 12, std::string("913\x1B[2J\x01", 8),
                 [](auto& c) { EXPECT_EQ(c.PHONENUM, std::string("913\x1B[2J\x01", 8)); }},
        LineCase{"a level that is no number", 15, "NEW",
                 [](auto& c) { EXPECT_EQ(c.LEVEL, 0); }}),
    [](const auto& tpi) {
      // gtest accepts just letters, digits and underscores in a case name: "COM0 is a local login"
      // becomes "COM0_is_a_local_login".
      std::string n = tpi.param.what;
      // The cast in the test below matters because isalnum is undefined for a negative char other
      // than EOF.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DropFileTest, LongLineDoesNotShiftTheFollowingLines) {
  std::vector<std::string> l = CallInfo();
  l[0] = std::string(70000, 'Z');
  dir_.Write("CALLINFO.BBS", DosLines(l));
  CallerInfo ci;
  ASSERT_EQ(door::ReadDropFiles(false, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.USERNAME.size(), door::kMaxField);
  EXPECT_EQ(ci.PHONENUM, "316-555-9876");
}

// A drop file that ends before the last line its reader takes (an empty one
// included) cannot be used: the caller it describes has no number, port or
// node.  One that has every line the reader takes, the last without its
// line end, is whole.
TEST_F(DropFileTest, EmptyAndCutOffFilesAreRefused) {
  // The three texts are the contents of the three files. A text the chosen format does not read is
  // left empty, and fault is the exact answer expected.
  struct Case {
    const char* what;
    bool wildcat3;
    std::string doorSys, userInfo, callInfo;
    door::DropFileFault fault;
  };
  std::vector<std::string> cut = CallInfo();
  cut.resize(17);  // ends with the phone number: no port, speed or node lines
  std::vector<std::string> shortDoorSys = DoorSys();
  shortDoorSys.resize(25);
  std::vector<std::string> shortUserInfo = UserInfo("NEW");
  shortUserInfo.resize(11);
  std::string lastLineOpen = DosLines(CallInfo());
  lastLineOpen.erase(lastLineOpen.size() - 2);
  const Case cases[] = {
      {"empty CALLINFO.BBS", false, "", "", "", {"CALLINFO.BBS", "the file is empty"}},
      {"only a Ctrl-Z", false, "", "", "\x1A", {"CALLINFO.BBS", "the file is empty"}},
      {"cut CALLINFO.BBS", false, "", "", DosLines(cut),
       {"CALLINFO.BBS", "it ends after line 17, the door reads 35"}},
      {"empty DOOR.SYS", true, "", DosLines(UserInfo("NEW")), "", {"DOOR.SYS", "the file is empty"}},
      {"cut DOOR.SYS", true, DosLines(shortDoorSys), DosLines(UserInfo("NEW")), "",
       {"DOOR.SYS", "it ends after line 25, the door reads 26"}},
      {"empty USERINFO.DAT", true, DosLines(DoorSys()), "", "", {"USERINFO.DAT", "the file is empty"}},
      {"cut USERINFO.DAT", true, DosLines(DoorSys()), DosLines(shortUserInfo), "",
       {"USERINFO.DAT", "it ends after line 11, the door reads 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three files are written afresh for each case, so a good file left by the case before
    // cannot hide a fault.
    dir_.Write("DOOR.SYS", c.doorSys);
    dir_.Write("USERINFO.DAT", c.userInfo);
    dir_.Write("CALLINFO.BBS", c.callInfo);
    CallerInfo ci;
    const auto got = door::ReadDropFiles(c.wildcat3, dir_.path(), ci);
    // This must stop the test on failure, since the next two lines dereference the result.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->file, c.fault.file);
    EXPECT_EQ(got->why, c.fault.why);
  }
  dir_.Write("CALLINFO.BBS", lastLineOpen);
  CallerInfo ci;
  ASSERT_EQ(door::ReadDropFiles(false, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.NODEID, 3);
}

TEST_F(DropFileTest, LineEndsOfOtherSystemsAndCtrlZ) {
  std::string text;
  for (const std::string& s : CallInfo()) text += s + "\n";  // LF only
  dir_.Write("CALLINFO.BBS", text);
  CallerInfo ci;
  ASSERT_EQ(door::ReadDropFiles(false, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.PHONENUM, "316-555-9876");
  EXPECT_EQ(ci.NODEID, 3);

  std::vector<std::string> l = CallInfo();
  dir_.Write("CALLINFO.BBS", DosLines({l.begin(), l.begin() + 10}) + "\x1A" +
                                 DosLines({l.begin() + 10, l.end()}));
  // The end-of-file mark ends the file: what follows it is not read.
  EXPECT_EQ(door::ReadDropFiles(false, dir_.path(), ci),
            (door::DropFileFault{"CALLINFO.BBS", "it ends after line 10, the door reads 35"}));
  dir_.Write("CALLINFO.BBS", DosLines(l) + "\x1A" + "LINE 37 AFTER THE MARK\r\n");
  ASSERT_EQ(door::ReadDropFiles(false, dir_.path(), ci), std::nullopt);
  EXPECT_EQ(ci.RECNUM, 42);
  EXPECT_EQ(ci.PHONENUM, "316-555-9876");
}

TEST_F(DropFileTest, MissingFilesAreNamed) {
  CallerInfo ci;
  // An empty reason means that the file is missing; a file that is there but too short comes with
  // a text. LoadDropFile words its message accordingly, "Unable to find" or "Unable to read".
  EXPECT_EQ(door::ReadDropFiles(true, dir_.path(), ci), (door::DropFileFault{"DOOR.SYS", ""}));
  EXPECT_EQ(door::ReadDropFiles(false, dir_.path(), ci),
            (door::DropFileFault{"CALLINFO.BBS", ""}));
  // With DOOR.SYS in place the reader gets as far as the second file, so the fault now names
  // USERINFO.DAT.
  dir_.Write("DOOR.SYS", DosLines(DoorSys()));
  EXPECT_EQ(door::ReadDropFiles(true, dir_.path(), ci),
            (door::DropFileFault{"USERINFO.DAT", ""}));
}

TEST_F(DropFileTest, CatPathWithoutSeparatorGetsOne) {
  dir_.Write("CALLINFO.BBS", DosLines(CallInfo()));
  std::string cat = dir_.path();
  cat.pop_back();  // no trailing separator
  CallerInfo ci;
  EXPECT_EQ(door::ReadDropFiles(false, cat, ci), std::nullopt);
  EXPECT_EQ(ci.USERNAME, "MARY JONES");
  // A backslash is added unless the path is empty or already ends in a backslash or a colon. "C:"
  // must stay as it is: in DOS "C:DOOR.SYS" is in the current directory of the drive, while
  // "C:\DOOR.SYS" is in its root.
  EXPECT_EQ(door::JoinDropPath("C:\\WC30", "DOOR.SYS"), "C:\\WC30\\DOOR.SYS");
  EXPECT_EQ(door::JoinDropPath("C:", "DOOR.SYS"), "C:DOOR.SYS");
  EXPECT_EQ(door::JoinDropPath("", "DOOR.SYS"), "DOOR.SYS");
  EXPECT_EQ(door::JoinDropPath("C:\\WC30\\", "DOOR.SYS"), "C:\\WC30\\DOOR.SYS");
}

// --- the start-up step -----------------------------------------------------

TEST_F(DropFileTest, LoadLogsTheCallerOnItsNode) {
  cfg_.BOARDTYPE = rb::BBSTYPE::WC2X;
  dir_.Write("CALLINFO.BBS", DosLines(CallInfo()));
  ci_ = door::LoadDropFile(run_);
  EXPECT_EQ(ci_.USERNAME, "MARY JONES");
  const std::vector<std::string> log = Log(3);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], std::string(72, '*'));
  EXPECT_EQ(log[1], "     MARY JONES entered RB with Phone Number = 316-555-9876");
}

TEST_F(DropFileTest, LoadMissingEndsWithExitOne) {
  cfg_.BOARDTYPE = rb::BBSTYPE::WC3X;
  std::string cat = dir_.path();
  cat.pop_back();
  cfg_.CATPATH = cat;  // joined to the name without a separator in the texts
  // DOOR.SYS is readable and says node 7, yet the message is expected in the log of node 0: a
  // failed load does not move the log to the caller's node.
  run_.log.NODEID = 0;
  dir_.Write("DOOR.SYS", DosLines(DoorSys()));
  // In this fixture the end of the run arrives as a RunEnded exception, so the screen and the log
  // can be checked afterwards. If the load returns instead, FAIL reports it and leaves the test.
  try {
    ci_ = door::LoadDropFile(run_);
    FAIL() << "the run went on";
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The complaint is about the second file, so DOOR.SYS was found: the reader added the separator
  // that the message leaves out.
  EXPECT_NE(Local().find("Unable to find " + cat + "USERINFO.DAT"), std::string::npos);
  EXPECT_EQ(Log(0), std::vector<std::string>{"     Unable to find " + cat + "USERINFO.DAT"});
}

TEST_F(DropFileTest, LoadCutOffEndsWithExitOneAndSaysWhy) {
  cfg_.BOARDTYPE = rb::BBSTYPE::PROBOARD;
  cfg_.CATPATH = dir_.path();
  run_.log.NODEID = 0;
  dir_.Write("CALLINFO.BBS", "");
  try {
    ci_ = door::LoadDropFile(run_);
    FAIL() << "the run went on";
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The reason follows the name after a colon, and the same text goes to the screen and, behind
  // five blanks, to the log.
  const std::string text = "Unable to read " + dir_.path() + "CALLINFO.BBS: the file is empty";
  EXPECT_NE(Local().find(text), std::string::npos) << Local();
  EXPECT_EQ(Log(0), std::vector<std::string>{"     " + text});
}

TEST_F(DropFileTest, UnreadableDropFileStopsWithItsIoError) {
  // A directory of that name exists, so this is not the missing-file case. It cannot be read as a
  // file either, and the run stops instead of returning a fault.
  std::filesystem::create_directory(dir_ / "CALLINFO.BBS");
  CallerInfo ci;
  // The call runs in a child process, so its exit does not end the test program. A status above 1
  // tells the I/O stop from the ordinary exit 1 of LoadDropFile; the exact code is left open.
  EXPECT_EXIT(door::ReadDropFiles(false, dir_.path(), ci),
              [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 1; }, "");
}

// A FIFO (no writer) or a link to /dev/zero as the drop file: the door stops
// at once with error 5 and says what the file is, instead of waiting for
// ever or reading without end.
TEST_F(DropFileTest, SpecialDropFilesStopAtOnceWithTheReason) {
  // A plain blocking open of a FIFO for reading waits until a writer appears, so without a check
  // of the file type this test would hang.
  ASSERT_EQ(::mkfifo((dir_ / "CALLINFO.BBS").c_str(), 0600), 0);
  CallerInfo ci;
  EXPECT_EXIT(door::ReadDropFiles(false, dir_.path(), ci), ::testing::ExitedWithCode(5),
              "CALLINFO.BBS: not a regular file \\(a FIFO\\)");
  // The name has to be free again, because create_symlink throws if it exists.
  std::filesystem::remove(dir_ / "CALLINFO.BBS");
  std::filesystem::create_symlink("/dev/zero", dir_ / "CALLINFO.BBS");
  // The message speaks of a character device and not of a link, so the check has to follow the
  // link to its target.
  EXPECT_EXIT(door::ReadDropFiles(false, dir_.path(), ci), ::testing::ExitedWithCode(5),
              "CALLINFO.BBS: not a regular file \\(a character device\\)");
}

// --- USERINFO.DAT rewrite ----------------------------------------------------

class UserInfoRewrite : public DropFileTest {
 protected:
  CallerInfo Verified() {
    CallerInfo ci;
    ci.TIMELEFT = "120";
    ci.NEWLEVSTR = "VERIFIED";
    return ci;
  }
};

TEST_F(UserInfoRewrite, ReplacesLinesEightAndTwelve) {
  dir_.Write("USERINFO.DAT", DosLines(UserInfo("NEW")));
  ASSERT_TRUE(door::RewriteUserInfo(run_, dir_.path(), Verified()));
  std::vector<std::string> want = UserInfo("VERIFIED");
  want[7] = "120";
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), DosLines(want));
  // The work file must be gone after a successful rewrite.
  EXPECT_FALSE(dir_.Exists("USERINFO.$$$"));
}

TEST_F(UserInfoRewrite, ShortFilesAreWrittenOutToTwelveLines) {
  for (std::size_t n : {0u, 5u, 12u}) {
    std::vector<std::string> old = UserInfo("NEW");
    old.resize(n);
    dir_.Write("USERINFO.DAT", DosLines(old));
    // A work file left by an earlier run must be replaced; if the new text were appended to it,
    // the comparison below would fail.
    dir_.Write("USERINFO.$$$", "stale work file");
    ASSERT_TRUE(door::RewriteUserInfo(run_, dir_.path(), Verified()));
    std::vector<std::string> want = old;
    // Growing the vector adds empty strings, the same padding the rewrite has to produce.
    want.resize(12);
    want[7] = "120";
    want[11] = "VERIFIED";
    EXPECT_EQ(dir_.Read("USERINFO.DAT"), DosLines(want)) << n << " lines";
    EXPECT_FALSE(dir_.Exists("USERINFO.$$$"));
  }
}

TEST_F(UserInfoRewrite, StopPartWayLeavesTheOldFileInPlace) {
  const std::string old = DosLines(UserInfo("NEW"));
  dir_.Write("USERINFO.DAT", old);
  // SIGKILL leaves no chance to clean up, so the old text survives just if the new one is written
  // elsewhere first and takes its place when complete. The exit(0) in the child is reached when
  // the rewrite returns, and then the expectation fails.
  EXPECT_EXIT(
      {
        plat::testing::KillAtNthWrite(1, 10);  // power cut while the new text is written
        (void)door::RewriteUserInfo(run_, dir_.path(), Verified());
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), old);
  // The second round runs in the directory the killed child left behind. This time the write
  // reports an error, and the door must stop with a status above 1 instead of carrying on with
  // half a file.
  EXPECT_EXIT(
      {
        plat::testing::FailNthWrite(1, ENOSPC);  // disk full
        (void)door::RewriteUserInfo(run_, dir_.path(), Verified());
        std::exit(0);
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 1; }, "");
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), old);
}

TEST_F(UserInfoRewrite, CatPathIsAPlainPrefix) {
  // CATPATH without a separator: the rewrite works on <CATPATH>USERINFO.DAT.
  dir_.Write("nodeUSERINFO.DAT", DosLines(UserInfo("NEW")));
  // ReadDropFiles would put a separator after "node"; the rewrite joins the two texts as they
  // stand and so finds nodeUSERINFO.DAT.
  ASSERT_TRUE(door::RewriteUserInfo(run_, dir_.path() + "node", Verified()));
  EXPECT_NE(dir_.Read("nodeUSERINFO.DAT").find("VERIFIED"), std::string::npos);
}

TEST_F(UserInfoRewrite, MissingFileIsReportedAndLogged) {
  // A missing file gives false and the run goes on, unlike LoadDropFile, which ends the run with
  // exit 1 for the same message.
  EXPECT_FALSE(door::RewriteUserInfo(run_, dir_.path(), Verified()));
  EXPECT_NE(Local().find("Unable to find " + dir_.path() + "USERINFO.DAT"), std::string::npos);
  EXPECT_EQ(Log(), std::vector<std::string>{"     Unable to find " + dir_.path() + "USERINFO.DAT"});
}

}  // namespace
}  // namespace rbtest
