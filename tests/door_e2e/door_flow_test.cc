// Whole door runs, in process: local runs on each board, the dumps, every
// refusal, the number changed in the intro, normal runs on a scripted line.
#include <gtest/gtest.h>

#include "tests/door_e2e/door_run.h"

namespace rbtest {
namespace {

using Lines = std::vector<std::string>;

// Replies are used in order: each text is typed once its pattern has been shown. The first
// confirms the number with Y, the second presses a key to leave the report that only local runs
// show.
const std::vector<Reply> kConfirmAndLeaveReport = {
    {"uit back to BBS : ", "Y"}, {"Press Any key to continue", "x"}};
// The log's last line of a local run that reached the report.
const std::string kLocalRunEnd = "     Local test run, no call placed, exiting.";

// One board for the local run. newLevel is searched directly behind "The Users new level would be
// : ", and the values end in a newline so that "30\n" cannot match a longer number such as 300.
struct BoardCase {
  const char* name;
  rb::BBSTYPE board;
  const char* newLevel;  // what the report shows
};

// TEST_P needs a fixture that carries its parameter; deriving from DoorRun as well keeps the
// script, config and log helpers usable in the test body.
class LocalRuns : public DoorRun, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(LocalRuns, LocalLoginEndsWithTheReport) {
  const BoardCase& c = GetParam();
  WriteConfig(BaseConfig(c.board));
  // The boards hand over the caller in different drop files: WC3X through DOOR.SYS, where the
  // level is a word, the other two through CALLINFO.BBS, where it is a number. The lower-case
  // "new" must still lead to VERIFIED. The closing 0 is the COM port and makes the login local.
  if (c.board == rb::BBSTYPE::WC3X) {
    WriteDoorSys("JOHN Q PUBLIC", "913-555-1234", "new", 0);
  } else {
    WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 0);
  }
  ScriptSysop(kConfirmAndLeaveReport);
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(portOpened_) << "a local login opens no port";
  const std::string& t = Local();
  EXPECT_TRUE(Has(t, "Ringback Professional v1.0"));
  EXPECT_TRUE(Has(t, "To complete  the  verification  process, The  BBS  will drop the"));
  EXPECT_TRUE(Has(t, "The BBS will call you back at 913-555-1234"));
  EXPECT_TRUE(Has(t, "   The Users Phone Number is : 913-555-1234"));
  // The number dialled differs from the number reported: for the local area code 913 the code is
  // dropped, so 913-555-1234 becomes 555-1234. A long distance number keeps its code and gets a
  // leading 1-, as the dump test shows.
  EXPECT_TRUE(Has(t, "         Ringback would call : 555-1234"));
  EXPECT_TRUE(Has(t, "The Users new level would be : " + std::string(c.newLevel)));
  EXPECT_FALSE(Has(t, "USERNAME  : ")) << "no dump without /U";
  // The whole log is compared, so an extra line fails the test just as a missing one does.
  EXPECT_EQ(Log(), Plus(EntryLines("JOHN Q PUBLIC", "913-555-1234"), {kLocalRunEnd}));
}

// The last argument builds the test names from the case names, which must therefore be unique and
// hold nothing but letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Boards, LocalRuns,
    // ProBoard and Wildcat! 2.x: the UPGRADELEVEL the callback would store.
    ::testing::Values(BoardCase{"ProBoard", rb::BBSTYPE::PROBOARD, "30\n"},
                      BoardCase{"Wildcat2", rb::BBSTYPE::WC2X, "30\n"},
                      BoardCase{"Wildcat3", rb::BBSTYPE::WC3X, "VERIFIED\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// args keeps the order of the command line because the position of a switch decides its effect;
// dump tells whether that order must produce the dump.
struct DumpCase {
  const char* name;
  std::vector<std::string> args;
  bool dump;
};

// A drop file's name with terminal sequences in it (set the viewer's window
// title, clear its screen) goes into the log with its control characters
// escaped.
TEST_F(DoorRun, ControlCharactersOfTheNameAreEscapedInTheLog) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  // The name holds ESC (0x1B) and BEL (0x07). In the expected log each becomes a backslash, an x
  // and two hex digits, while the printable rest, such as "]0;owned", stays as it is.
  WriteCallInfo("\x1B]0;owned\x07\x1B[2JEVE", "913-555-1234", "20", 0);
  ScriptSysop(kConfirmAndLeaveReport);
  EXPECT_EQ(Run({}), 0);
  const std::vector<std::string> log = Log();
  // Must stop the test when the log is too short, because begin() + 2 below would otherwise run
  // past its end.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2),
            EntryLines("\\x1B]0;owned\\x07\\x1B[2JEVE", "913-555-1234"));
}

// The dump needs /U in second place, in either letter case. "/U /L" gives no dump and does not
// force a local run either, so that case goes out through COM2.
TEST_F(DoorRun, DumpOnlyWithSlashUSecond) {
  const DumpCase cases[] = {
      {"/L /U", {"/L", "/U"}, true},
      {"/l /u", {"/l", "/u"}, true},
      {"/L alone", {"/L"}, false},
      {"/U first", {"/U", "/L"}, false},
  };
  for (const auto& c : cases) {
    // The screen text piles up over the runs; without clearing it, the dump of the first case
    // would still be found in the cases that must not show one.
    screen_.transcript.clear();
    WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
    WriteCallInfo("JOHN Q PUBLIC", "316-555-1234", "20", 2);  // LD, inside the window
    ScriptSysop(kConfirmAndLeaveReport);
    // The drop file names COM2, so the run is local only when /L comes first. Otherwise the
    // confirmation must come from the caller's side of the line, which is why the "/U first" case
    // scripts a caller too.
    const bool local = c.args[0] == "/L" || c.args[0] == "/l";
    if (!local) ScriptCaller({{"uit back to BBS : ", "Y"}});
    EXPECT_EQ(Run(c.args), 0) << c.name;
    EXPECT_EQ(Has(Local(), "USERNAME  : JOHN Q PUBLIC"), c.dump) << c.name;
    if (!c.dump) continue;
    const std::string& t = Local();
    // The values follow from the drop file and config: 316 is not a local area code, so LD is YES,
    // METRO and LLD are NO, and the dialled number is 1-316-555-1234. The password must appear as
    // asterisks.
    for (const char* line : {"PASSWORD  : ******", "COLOR     : YES", "LEVEL     : 20",
                             "NEWLEV    : 0", "COMPORT   : 2", "NODEID    : 1",
                             "BAUDRATE  : 2400", "RECNUM    : 17",
                             "DIALNUM   : 1-316-555-1234", "METRO     : NO ",
                             "LLD       : NO ", "LD        : YES", "PREFIXPOS : 0",
                             "BADAREA   : NO "}) {
      EXPECT_TRUE(Has(t, line)) << c.name << ": " << line;
    }
  }
}

// One screening decision. phone and level go into the drop file, satsun and longdist into the
// config, and when is the time the run starts at. The remaining fields say what the caller sees
// and how the log ends.
struct RefusalCase {
  const char* name;
  std::string phone;
  std::string level;
  plat::DateTime when;
  bool satsun;
  bool longdist;
  std::vector<std::string> screen;  // lines the caller is shown
  std::string logLine;              // "" = the caller is not refused
};

// Builds a time in May 1996. Day 14, the default, is a Tuesday and day 19 a Sunday, which the
// weekend cases rely on. The casts are needed because braces refuse to narrow an int to uint8_t.
constexpr plat::DateTime At(int hour, int minute, int day = 14) {
  return plat::DateTime{1996, 5, static_cast<uint8_t>(day), 0, static_cast<uint8_t>(hour),
                        static_cast<uint8_t>(minute), 0, 0};
}

TEST_F(DoorRun, Refusals) {
  // Shared by the invalid area code and the switched-off long distance case: the caller sees the
  // same text for both, and only the log line tells the reasons apart.
  const Lines refusalA = {
      "Sorry, This BBS is not configured to call you back at this number",
      "Please leave a comment to the Sysop if you are calling Long Distance",
      "or you are local and have a invalid Phone Number.",
      "press enter to return to The Test Board"};
  // Neighbouring rows pin the limits. At 16:59 a long distance call is accepted and at 17:00
  // refused, so the closing time lies outside the window. With SATSUN, Sunday 17:00 passes while
  // Tuesday 17:00 does not. Level "20" passes in the other rows, but "20 " with a blank counts as
  // too high.
  const RefusalCase cases[] = {
      {"invalid area code", "800-555-1234", "20", At(12, 0), false, true, refusalA,
       "     User is calling from Invalid Areacode, exiting."},
      {"long distance off", "316-555-1234", "20", At(12, 0), false, false, refusalA,
       "     Long Distance call will not be placed."},
      {"long distance at 16:59", "316-555-1234", "20", At(16, 59), false, true,
       {"The Users new level would be : 25\n"}, ""},  // LDLEVEL, as the callback gives
      {"long distance at 17:00", "316-555-1234", "20", At(17, 0), false, true,
       {"Sorry, this BBS only accepts Long Distance validations", "from 8:00 to 17:00 ",
        ".", "Please call back between these times",
        "Press Enter to Return to The Test Board"},
       "     Invalid Time for Long Distance call, exiting."},
      {"Sunday with SATSUN", "316-555-1234", "20", At(17, 0, 19), true, true,
       {"The Users new level would be : 25\n"}, ""},
      {"Tuesday with SATSUN", "316-555-1234", "20", At(17, 0), true, true,
       {"from 8:00 to 17:00 ", "and all day Saturday and Sunday."},
       "     Invalid Time for Long Distance call, exiting."},
      {"level with a trailing blank", "913-555-1234", "20 ", At(12, 0), false, true,
       {"Sorry, your Security Level is greater than the level",
        "that is required to be validated, Therefore there is no",
        "need for further validation", "Press Enter to Return to The Test Board"},
       "     Users level to high, exiting"},
  };
  for (const auto& c : cases) {
    screen_.transcript.clear();
    rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
    // The range takes in 800 but neither 316 nor 913, so it affects the first case alone. That
    // case has long distance switched on, which leaves the range as the reason for its refusal.
    cfg.INVALIDAREA[0] = {800, 899};
    cfg.SATSUN = c.satsun;
    cfg.LONGDIST = c.longdist;
    WriteConfig(cfg);
    WriteCallInfo("JANE DOE", c.phone, c.level, 0);
    // The log is compared whole below, so the lines of the case before must be gone.
    std::filesystem::remove(dir_ / "RBLOG.1");
    if (c.logLine.empty()) {
      ScriptSysop(kConfirmAndLeaveReport);
    } else {
      // The pattern starts after the r because the refusal screens differ in its case: "press
      // enter to return to" and "Press Enter to Return to" both match.
      ScriptSysop({{"eturn to The Test Board", "\r"}});
    }
    EXPECT_EQ(Run({}, c.when), 0) << c.name;
    for (const auto& line : c.screen) EXPECT_TRUE(Has(Local(), line)) << c.name << ": " << line;
    Lines expected = EntryLines("JANE DOE", c.phone);
    expected.push_back(c.logLine.empty() ? kLocalRunEnd : c.logLine);
    EXPECT_EQ(Log(), expected) << c.name;
    // Checked in both directions: the report must appear when the case is accepted and must be
    // absent when it is refused.
    EXPECT_EQ(Has(Local(), "The Users Phone Number is"), c.logLine.empty()) << c.name;
  }
}

// The drop file's 913 number is local and gets the caller into the intro. The number typed there,
// 212-555-1234, is long distance, which this config forbids, so the refusal can come only from a
// second screening.
TEST_F(DoorRun, NumberChangedInTheIntroIsScreenedAgain) {
  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::WC2X);
  cfg.LONGDIST = false;
  WriteConfig(cfg);
  WriteCallInfo("JANE DOE", "913-555-1234", "20", 0);
  // Only digits are typed; the mask adds the dashes. Ten digits end the entry by themselves, so no
  // Enter follows, unlike the short "913551\r" in the next test.
  ScriptSysop({{"uit back to BBS : ", "N"},
               {"Please enter your phone number : ", "2125551234"},
               {" Are you sure ? ", "Y"},
               {"return to The Test Board", "\r"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "You entered 212-555-1234 Are you sure ?"));
  EXPECT_FALSE(Has(Local(), "The Users Phone Number is"));
  // The entry lines keep the number from the drop file even though another one was typed later.
  EXPECT_EQ(Log(), Plus(EntryLines("JANE DOE", "913-555-1234"),
                        {"     Long Distance call will not be placed."}));
}

// Answering n to "Are you sure" leads back to the number prompt. The first try ends early with
// Enter, so 913551 is shown as 913-551- with its last group empty; the second try replaces it and
// is the one that reaches the report.
TEST_F(DoorRun, NumberCorrectedInTheIntroIsReported) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JANE DOE", "316-555-1234", "20", 0);
  ScriptSysop({{"uit back to BBS : ", "N"},
               {"Please enter your phone number : ", "913551\r"},
               {" Are you sure ? ", "n"},
               {"Please enter your phone number : ", "9135559876"},
               {" Are you sure ? ", "y"},
               {"Press Any key", "x"}});
  EXPECT_EQ(Run({"/L"}), 0);
  EXPECT_TRUE(Has(Local(), "You entered 913-551- Are you sure ?"));
  EXPECT_TRUE(Has(Local(), "The Users Phone Number is : 913-555-9876"));
  EXPECT_TRUE(Has(Local(), "Ringback would call : 555-9876"));
}

// Quitting with a lower-case q works at the confirmation prompt and again after a number has been
// typed. Both ways must leave the same last log line and no report.
TEST_F(DoorRun, QuitAtEitherPromptReturnsToTheBbs) {
  for (const bool later : {false, true}) {
    screen_.transcript.clear();
    WriteConfig(BaseConfig(rb::BBSTYPE::PROBOARD));
    WriteCallInfo("JANE DOE", "913-555-1234", "20", 0);
    if (later) {
      ScriptSysop({{"uit back to BBS : ", "N"},
                   {"Please enter your phone number : ", "9135551111"},
                   {" Are you sure ? ", "q"}});
    } else {
      ScriptSysop({{"uit back to BBS : ", "q"}});
    }
    EXPECT_EQ(Run({}), 0);
    EXPECT_FALSE(Has(Local(), "The Users Phone Number is"));
    EXPECT_EQ(Log().back(), "     Caller chose to quit back to the BBS, exiting.");
    // Takes away the first pass's log, so that its closing line cannot satisfy the check of the
    // second pass.
    std::filesystem::remove(dir_ / "RBLOG.1");
  }
}

// The steps build on one another in one directory: no config at all, then a short one, then a good
// one without its drop file. Trouble with the config ends the run with 0, a missing drop file with
// 1.
TEST_F(DoorRun, EarlyExits) {
  EXPECT_EQ(Run({}), 0) << "RBCFG.DAT missing";
  EXPECT_TRUE(Has(Local(), "Unable to open RBCFG.DAT, please run RBEDIT to create."));
  // This line lands in RBLOG.0, not in the RBLOG.1 of the runs that have read a drop file.
  EXPECT_EQ(FileLines(dir_ / "RBLOG.0"), Lines{"     Unable to open RBCFG.DAT"});

  screen_.transcript.clear();
  // The file now exists but is shorter than a config record, which gives a different message from
  // a missing one.
  WriteFile("RBCFG.DAT", std::string(100, '\0'));
  EXPECT_EQ(Run({}), 0) << "RBCFG.DAT short";
  EXPECT_TRUE(Has(Local(), "ERROR Opening RBCFG.DAT. ERROR = 100"));

  screen_.transcript.clear();
  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  // CATPATH is given without a closing separator on purpose. CALLINFO.BBS is joined to it as it
  // stands, giving NODE1CALLINFO.BBS, while for DOOR.SYS a backslash is put in between, giving
  // NODE1\DOOR.SYS.
  cfg.CATPATH = "NODE1";
  WriteConfig(cfg);
  EXPECT_EQ(Run({}), 1) << "drop file missing";
  EXPECT_TRUE(Has(Local(), "Unable to find NODE1CALLINFO.BBS"));

  screen_.transcript.clear();
  cfg.BOARDTYPE = rb::BBSTYPE::WC3X;
  WriteConfig(cfg);
  WriteDoorSys("X", "913-555-1234", "NEW", 0);  // MAKEWILD.DAT present, not in NODE1
  EXPECT_EQ(Run({}), 1) << "DOOR.SYS missing";
  EXPECT_TRUE(Has(Local(), "Unable to find NODE1\\DOOR.SYS"));

  screen_.transcript.clear();
  cfg.CATPATH = "NODE1/";  // a host path: its own separator is kept
  WriteConfig(cfg);
  EXPECT_EQ(Run({}), 1) << "DOOR.SYS missing";
  EXPECT_TRUE(Has(Local(), "Unable to find NODE1/DOOR.SYS")) << Local();
}

// The caller confirms, but no answer to the dialling is scripted, so the run goes through its
// three passes and gives up. The exit code is still 0.
TEST_F(DoorRun, NormalRunOnCom2) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
  ScriptCaller({{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "y"}});
  EXPECT_EQ(Run({}), 0);
  ASSERT_TRUE(portOpened_);
  // With no address in the environment, COM2 stands for the usual PC values, base 0x2F8 and IRQ 3;
  // the speed comes from the drop file.
  EXPECT_EQ(openedWith_.comPort, 2);
  EXPECT_EQ(openedWith_.base, 0x2F8);
  EXPECT_EQ(openedWith_.irq, 3);
  EXPECT_EQ(openedWith_.baud, 2400);
  ASSERT_NE(caller_, nullptr);
  EXPECT_TRUE(caller_->closed) << "Shutdown closes the port";
  EXPECT_EQ(caller_->dtrDrops, 1) << "the dialer hangs up to call back";
  // The pattern stops before the number because the caller is sent a colour sequence between the
  // text and the number; the local screen text has both on one plain line.
  EXPECT_TRUE(Has(caller_->received, "The BBS will call you back at "));
  EXPECT_TRUE(Has(caller_->received, "\n\r")) << "lines end LF CR";
  EXPECT_FALSE(Has(caller_->received, "The Users Phone Number is"))
      << "the report is for local runs only";
  Lines expected = EntryLines("JOHN Q PUBLIC", "913-555-1234");
  for (int pass = 1; pass <= 3; ++pass) {  // nobody answers the callback
    expected.push_back("     Calling 555-1234");
    expected.push_back("     Pass # " + std::to_string(pass) + " Modem Response : -1");
  }
  expected.push_back("     No connection after 3 passes, exiting.");
  EXPECT_EQ(Log(), expected);
}

TEST_F(DoorRun, CallerHangsUpAtThePrompt) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 1);
  // Past the title box, then nothing: carrier drops at the prompt's wait.
  ScriptCaller({{"Ringback Professional v1.0", "x"}});
  EXPECT_EQ(Run({}), 0);
  // Shows that the run got as far as the prompt, so it was the wait there that ended with the lost
  // carrier, not an earlier one.
  EXPECT_TRUE(Has(caller_->received, "uit back to BBS : "));
}

// Started with nobody on the line (the call still ringing, or gone): the
// modem is in command state, and the door's screens would be commands to
// it.  Nothing is written to the line; the log and the sysop say why.
TEST_F(DoorRun, NoCarrierAtTheStartWritesNothingToTheLine) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
  // The script would carry a normal run through the prompt, so the silence checked below comes
  // from the missing carrier alone. It is switched off through callerOwned_ before Run; afterwards
  // the tests look at the line through caller_.
  ScriptCaller({{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "Y"}});
  callerOwned_->carrier = false;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(caller_->received, "");
  EXPECT_TRUE(caller_->commands.empty());
  EXPECT_EQ(caller_->dtrDrops, 0) << "the line is left as it was";
  EXPECT_TRUE(caller_->closed) << "the run ended through Shutdown";
  EXPECT_EQ(Log(), Plus(EntryLines("JOHN Q PUBLIC", "913-555-1234"),
                        Lines{"     No carrier on COM2 (nobody is on the line), exiting."}));
  EXPECT_TRUE(Has(Local(), "No carrier on COM2 (nobody is on the line)"));
  EXPECT_FALSE(Has(Local(), "Ringback Professional"));
}

TEST_F(DoorRun, InactiveCallerIsLetGo) {
  ::setenv("RB_INACTIVITY_SECONDS", "120", 1);
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 1);
  // A script that has run out makes the carrier drop. A reply whose pattern is never shown stays
  // pending instead, so the caller remains on the line without typing and the inactivity limit
  // ends the run.
  ScriptCaller({{"never sent", ""}});  // stays on line, never types
  EXPECT_EQ(Run({}), 0);
  // The 120 in the log is the value set in the environment above.
  EXPECT_EQ(Log(), Plus(EntryLines("JOHN Q PUBLIC", "913-555-1234"),
                        {"     No input for 120 seconds, exiting."}));
}

TEST_F(DoorRun, EnvironmentGivesThePortAddress) {
  ::setenv("WCIRQID", "5 ", 1);
  ::setenv("WCBASEID", "$3E8", 1);
  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
  ScriptCaller({{"uit back to BBS : ", "Q"}});
  EXPECT_EQ(Run({}), 0);
  // Both values replace the COM2 defaults of IRQ 3 and 0x2F8. The trailing blank in "5 " is
  // tolerated, and the dollar sign marks 3E8 as hexadecimal.
  EXPECT_EQ(openedWith_.irq, 5);
  EXPECT_EQ(openedWith_.base, 0x3E8);
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// A failed network start must not end the run: the error is shown and logged, then the caller goes
// through the intro to the report as usual.
TEST_F(DoorRun, FailingNetworkStartIsReportedAndTheRunGoesOn) {
  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  cfg.NETWORK = rb::NETTYPE::MNET;
  WriteConfig(cfg);
  WriteCallInfo("JANE DOE", "913-555-1234", "20", 0, 51);  // above the 50 stations
  ScriptSysop({{"uit back to BBS : ", "Y"}, {"Press Any key to continue", "x"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_NE(Local().find("Error initializing Network. ERROR = 10310"), std::string::npos);
  EXPECT_NE(Local().find("The Users Phone Number is : 913-555-1234"), std::string::npos);
  std::vector<std::string> expected = EntryLines("JANE DOE", "913-555-1234");
  expected.push_back("     Error initializing Network. ERROR = 10310");
  expected.push_back(kLocalRunEnd);
  // The log is kept per node, so node 51 has its own file, and the error stands between the entry
  // lines and the end of the run.
  EXPECT_EQ(Log(51), expected);
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// baud is checked against the rate the port is opened with. It differs by drop file, 2400 from
// CALLINFO.BBS and 9600 from DOOR.SYS, so a fixed rate would fail on one of them.
struct NormalCase {
  const char* name;
  rb::BBSTYPE board;
  uint16_t baud;  // what the board's drop file gives
  const char* boardName;
};

class NormalRuns : public DoorRun, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(NormalRuns, CallerConfirmsIsCalledBackAndValidated) {
  const NormalCase& c = GetParam();
  WriteConfig(BaseConfig(c.board));
  if (c.board == rb::BBSTYPE::WC3X) {
    WriteDoorSys("JOHN Q PUBLIC", "913-555-1234", "NEW", 2);
  } else {
    WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
  }
  // The board's user files must hold the caller under the name used in the drop file, since the
  // run goes on to validate that user.
  LayDownBoard(c.boardName, {"SYSOP", "JOHN Q PUBLIC"});
  // The first reply confirms the number in the first call; the other two are given after the
  // callback has connected.
  ScriptCaller({{"uit back to BBS : ", "Y"},
                {"What is your Password ? ", "secret\r"},
                {" are you sure ? ", "Y"}});
  // One scripted CONNECT answers the first dialling, so the log shows a single pass. It has five
  // lines: two for the entry, the call, the modem's response and the validation.
  callerOwned_->dialReplies = {Connect()};
  EXPECT_EQ(Run({}), 0);
  ASSERT_TRUE(portOpened_);
  EXPECT_EQ(openedWith_.comPort, 2);
  EXPECT_EQ(openedWith_.baud, c.baud);
  ASSERT_NE(caller_, nullptr);
  EXPECT_TRUE(caller_->closed);
  const std::string& sent = caller_->received;
  EXPECT_NE(sent.find("\x1B[0;40m"
                      "                 \x1B[1;37;44m\xD5"),
            std::string::npos)
      << "the title box goes to the caller too";
  EXPECT_NE(sent.find("The BBS will call you back at \x1B[1;33;40m913-555-1234\n\r"),
            std::string::npos);
  // The clear sequence is four bytes and the cursor home three, hence the last seven.
  EXPECT_EQ(sent.substr(sent.size() - 7), "\x1B[2J\x1B[H") << "Shutdown clears the screen last";
  EXPECT_EQ(sent.find("Checking ..."), std::string::npos) << "the sysop's lines stay local";
  EXPECT_NE(sent.find("What is your Password ? "), std::string::npos);
  const Lines log = Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "     Pass # 1 Modem Response : CONNECT 2400");
  // rfind with position 0 matches only at the start of the line. The last digit of the minute is
  // left open because the clock moves on from noon during the run.
  EXPECT_EQ(log[4].rfind("     JOHN Q PUBLIC Was validated on 05/14/96 at 12:0", 0), 0u) << log[4];
}

INSTANTIATE_TEST_SUITE_P(
    Boards, NormalRuns,
    ::testing::Values(NormalCase{"ProBoard", rb::BBSTYPE::PROBOARD, 2400, "PROBOARD"},
                      NormalCase{"Wildcat2", rb::BBSTYPE::WC2X, 2400, "WC2X"},
                      NormalCase{"Wildcat3", rb::BBSTYPE::WC3X, 9600, "WC3X"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// The caller hangs up at each wait of a normal run: every wait ends with the
// carrier and the run ends through Shutdown, with exactly the log lines of
// the point it reached.
struct HangUpCase {
  const char* name;
  std::vector<Reply> replies;  // typed before the caller hangs up
  // Goes into the drop file and, when storedElsewhere is set, also into the register under JOHN
  // SMITH.
  std::string phone;
  bool storedElsewhere;        // the number belongs to someone else
  std::string lastSeen;        // what the caller saw last before hanging up
  std::vector<std::string> logTail;
};

TEST_F(DoorRun, CallerHangsUpAtEveryWait) {
  const std::string kHungUp = "     Caller hung up before the callback, exiting.";
  // The log depends on what was already decided at the hang-up. An empty number is screened and
  // refused for its area code, whereas half a number starting with 913 passes as local and ends as
  // a hang-up. In the refusal and gotcha rows the refusal is already logged, and no hang-up line
  // follows it.
  const HangUpCase cases[] = {
      {"title box", {}, "913-555-1234", false, "Ringback Professional v1.0", {kHungUp}},
      {"phone number mask", {{"uit back to BBS : ", "N"}}, "913-555-1234", false,
       "Please enter your phone number : ",
       {"     User is calling from Invalid Areacode, exiting."}},
      {"half a number", {{"uit back to BBS : ", "N"}, {"Please enter your phone number : ", "913"}},
       "913-555-1234", false, "(913", {kHungUp}},  // 913-- : a local area, prefix 0 in an unused row
      {"are you sure", {{"uit back to BBS : ", "N"},
                        {"Please enter your phone number : ", "9135551111"}},
       "913-555-1234", false, " Are you sure ? ", {kHungUp}},
      {"refusal", {{"Ringback Professional v1.0", "x"}}, "316-555-1234", false,
       "press enter to return to The Test Board",
       {"     Long Distance call will not be placed."}},
      {"gotcha", {{"Ringback Professional v1.0", "x"}}, "913-555-1234", true,
       "Press Enter to return to The Test Board",
       {"     JANE DOE attempted to use an existing Phone number 913-555-1234",
        "     This Phone number belongs to JOHN SMITH : 913-555-1234"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.transcript.clear();
    std::filesystem::remove(dir_ / "RBLOG.1");
    rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::WC2X);
    // Needed by the refusal row with its 316 number; the other rows use 913 and are not touched by
    // it.
    cfg.LONGDIST = false;
    WriteConfig(cfg);
    // The loop never takes a stored number out again. The one row that stores is the last, so the
    // rows before it can use the same 913-555-1234 without a conflict; keep it there.
    if (c.storedElsewhere) StoreNumber(c.phone, "JOHN SMITH");
    WriteCallInfo("JANE DOE", c.phone, "20", 1);
    ScriptCaller(c.replies);
    EXPECT_EQ(Run({}), 0);
    ASSERT_NE(caller_, nullptr);
    EXPECT_TRUE(caller_->closed);
    const std::string& seen = caller_->received;
    EXPECT_NE(seen.find(c.lastSeen), std::string::npos) << seen;
    EXPECT_EQ(Log(), Plus(EntryLines("JANE DOE", c.phone), c.logTail));
    EXPECT_FALSE(Has(Local(), "The Users Phone Number is"));
  }
}

}  // namespace
}  // namespace rbtest
