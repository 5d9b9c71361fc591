// The callback of a normal run, in process on the simulated clock: the
// dialer's passes against a scripted modem (busy, no answer, time-out,
// calls ringing in, NO DIAL TONE, the sysop's keys) and the session's
// password dialogue with each of its endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "door/caller_info.h"
#include "door/session.h"
#include "tests/door_e2e/door_run.h"

namespace rbtest {
namespace {

using Lines = std::vector<std::string>;

// The search resumes one character after each hit, not past its end, so overlapping matches would
// count separately. The prompts counted here cannot overlap themselves, so the result is the
// number of times each was shown.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The two log lines of one dialing pass. The response is logged as the modem gave it: words for a
// verbal result, digits for a numeric one, "-1" for a time-out. The default number is 913-555-1234
// as the dialer sends it, without the area code.
Lines Pass(int pass, const std::string& response, const std::string& dial = "555-1234") {
  return {"     Calling " + dial,
          "     Pass # " + std::to_string(pass) + " Modem Response : " + response};
}

const Lines kCollision = {"     Outbound/Inbound Call Collision, Answering Phone"};

// The caller's side of a whole callback: past the title box, confirms the
// number, then on the new connection types the password (and confirms it).
std::vector<Reply> CallerTyping(const std::string& password) {
  // Each entry pairs a piece of output to wait for with the keys typed once it appears. The
  // password needs its own Enter, while the confirmations are single keys.
  return {{"Ringback Professional v1.0", "x"},
          {"uit back to BBS : ", "Y"},
          {"What is your Password ? ", password + "\r"},
          {" are you sure ? ", "Y"}};
}

// Stops before the last digit of the minute, because the simulated time at which the line is
// written depends on how long the passes took. LogTail cuts the same digit from the log: a line
// ending in 12:03 becomes 12:0, so 12:00 to 12:09 all match.
const char* const kValidated = "     JOHN Q PUBLIC Was validated on 05/14/96 at 12:0";

// Fixture for whole runs. A test adjusts cfg_ and the modem flags, Call writes them out and runs
// the door, then the test reads the log, the caller's text and the sysop's screen. Each TEST_F
// gets a new fixture, but calls in one test's loop share it, so whatever one case changes must be
// set again for the next.
class Callback : public DoorRun {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    cfg_ = BaseConfig(rb::BBSTYPE::WC2X);
    cfg_.SCREEN_WAIT = 1;
  }
  // A normal run of JOHN Q PUBLIC on COM2 whose modem answers the dials and
  // answers with these replies; the board, RBDATA and the log start afresh.
  int Call(const std::string& phone, std::vector<Reply> typing, std::deque<ModemReply> dials,
           std::deque<ModemReply> answers = {}, std::deque<int> rings = {}) {
    // Searching backwards from position 0 makes rfind a prefix test, so the data file goes
    // whatever its extension.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("RBDATA.", 0) == 0) std::filesystem::remove(e.path());
    }
    std::filesystem::remove(dir_ / "RBLOG.1");
    LayDownBoard("WC2X", {"SYSOP", "JOHN Q PUBLIC"});
    // The configuration reaches the run through its file, so a change to cfg_ counts only when
    // made before this point.
    WriteConfig(cfg_);
    WriteCallInfo("JOHN Q PUBLIC", phone, "20", 2);
    // The caller has to be scripted before the modem's replies are hung on callerOwned_, and both
    // before Run. Once the run is over, tests read the results through caller_.
    ScriptCaller(std::move(typing));
    callerOwned_->dialReplies = std::move(dials);
    callerOwned_->answerReplies = std::move(answers);
    callerOwned_->ringBeforeDial = std::move(rings);
    callerOwned_->silent = silentModem_;
    callerOwned_->staleResults = staleResults_;
    return Run({});
  }
  // The log after the entry lines, with the minute of the validation line cut.
  Lines LogTail() const {
    Lines all = Log();
    // The min keeps the erase inside a log shorter than two lines, so a run that logged too little
    // fails on the comparison and not on a bad iterator.
    all.erase(all.begin(), all.begin() + std::min<std::size_t>(2, all.size()));
    for (std::string& l : all) {
      // Validated and failed lines both end in the time of day, so both lose their last digit;
      // other lines stay whole.
      if (l.rfind(kValidated, 0) == 0 || l.find(" failed validation on ") != std::string::npos) {
        l.resize(l.size() - 1);
      }
    }
    return all;
  }
  const std::string& Seen() const { return caller_->received; }

  rb::RBCFGREC cfg_;
  // Call copies this and the next field to the modem, so they must be set before it, and they stay
  // in force for later calls of the same test.
  bool silentModem_ = false;  // the BBS's modem answers no command but the dial
  int staleResults_ = 0;      // its first answers are a NO CARRIER it said before
};

// ---- the dialer ------------------------------------------------------------

TEST_F(Callback, ConnectedOnALaterPass) {
  // Exactly as many passes as the script needs: the connection comes with the fourth reply, after
  // two refusals and a time-out.
  cfg_.LOCAL_RETRIES = 4;
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"),
                 {Verbal("BUSY"), Verbal("NO ANSWER"), TimedOut(), Connect()}),
            0);
  EXPECT_EQ(LogTail(), Plus(Plus(Plus(Plus(Pass(1, "BUSY"), Pass(2, "NO ANSWER")), Pass(3, "-1")),
                                 Pass(4, "CONNECT 2400")),
                            Lines{kValidated}));
  EXPECT_EQ(caller_->commands, (Lines{"ATD555-1234\r", "ATD555-1234\r", "ATD555-1234\r",
                                      "ATD555-1234\r"}));
  EXPECT_TRUE(Has(Seen(), "database and return to The Test Board"));
  EXPECT_EQ(caller_->dtrDrops, 1) << "local, toll-free, DISCONNECT off: the caller stays on";
  const std::string& local = Local();
  EXPECT_TRUE(Has(local, "     User Name : JOHN Q PUBLIC"));
  // The mask is as long as the password: six stars for "secret".
  EXPECT_TRUE(Has(local, "      Password : ******"));
  EXPECT_TRUE(Has(local, "Number to Dial : 555-1234"));
  EXPECT_TRUE(Has(local, " Calling User Press ESC to Abort "));
  EXPECT_TRUE(Has(local, "Waiting 10"));
  EXPECT_TRUE(Has(local, "Dialing 555-1234"));
}

TEST_F(Callback, AllPassesUsedUp) {
  // The fourth reply would connect. A dialer that made one pass too many would therefore reach the
  // password prompt and fail the last check, not merely run out of script.
  EXPECT_EQ(Call("316-555-1234", CallerTyping("secret"),
                 {Verbal("BUSY"), Verbal("NO CARRIER"), Verbal("BUSY"), Connect()}),
            0);
  EXPECT_EQ(LogTail(), Plus(Plus(Plus(Pass(1, "BUSY", "1-316-555-1234"),
                                      Pass(2, "NO CARRIER", "1-316-555-1234")),
                                 Pass(3, "BUSY", "1-316-555-1234")),
                            {"     No connection after 3 passes, exiting."}))
      << "LD_RETRIES 3 for a long-distance number, then the run ends, and says so";
  EXPECT_FALSE(Has(Seen(), "What is your Password"));
}

// One way for an incoming call to get between the dialer and its own call. The dials are the
// modem's results in order, rings holds the index of the dial a ring comes before, and answer is
// the modem's result when the door picks up that ring.
struct CollisionCase {
  const char* name;
  std::deque<ModemReply> dials;
  std::deque<int> rings;
  ModemReply answer;
  Lines log;
};

TEST_F(Callback, ACallArrivingIsAnsweredAndThePassRepeated) {
  // In the second and third cases the log shows Pass # 1 twice: the result that reveals the
  // collision is logged, the incoming call is answered, and the same pass is dialled again. In the
  // first case the ring comes before the dial, so the pass is logged once, after the collision.
  const CollisionCase cases[] = {
      {"ring during the wait", {Connect()}, {0}, Connect(),
       Plus(Plus(kCollision, Lines{"     Modem Response : CONNECT 2400"}), Pass(1, "CONNECT 2400"))},
      {"NO DIAL TONE", {Verbal("NO DIAL TONE"), Connect()}, {}, Verbal("NO CARRIER"),
       Plus(Plus(Plus(Pass(1, "NO DIAL TONE"), kCollision), Lines{"     Modem Response : NO CARRIER"}),
            Pass(1, "CONNECT 2400"))},
      {"result 6", {Numeric(6), Numeric(1)}, {}, Numeric(3),
       Plus(Plus(Plus(Pass(1, "6"), kCollision), Lines{"     Modem Response : 3"}), Pass(1, "1"))},
  };
  // A single pass is allowed, so a collision that used one up would leave none for the real
  // connection and the validation line would be missing.
  cfg_.LOCAL_RETRIES = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "RBLOG.1");
    EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), c.dials, {c.answer}, c.rings), 0);
    EXPECT_EQ(LogTail(), Plus(c.log, Lines{kValidated}));
    // An answer that reached nobody (NO CARRIER) leaves the modem in
    // command state: the text must not go to it.
    EXPECT_EQ(Has(Seen(), "Sorry, The Test Board is attempting to process a call\n\r"
                          "back verification to another user. Please call back at another\n\r"
                          "time.\n\r"),
              c.answer.connects);
    EXPECT_FALSE(Has(Local(), "Sorry, The Test Board is attempting")) << "the other caller only";
    EXPECT_TRUE(Has(Local(), "Ring detected, Answering Phone"));
    EXPECT_EQ(caller_->dtrDrops, 2) << "the other caller is hung up on";
  }
}

TEST_F(Callback, AnswerScreenReplacesTheBusyText) {
  WriteFile("ANSWER.SCR", "All lines busy, try later.");
  cfg_.LOCAL_RETRIES = 1;
  // The first Connect is the result of the dial, the second that of answering the ring placed
  // before dial 0. The answer must connect, or there would be nobody to show the screen to.
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {Connect()}, {Connect()}, {0}), 0);
  EXPECT_TRUE(Has(Seen(), "All lines busy, try later."));
  EXPECT_FALSE(Has(Seen(), "is attempting to process a call"));
}

TEST_F(Callback, ModemIsResetAndInitialisedBeforeEachPass) {
  cfg_.SENDATZ = true;
  cfg_.INITSTRING = "ATS0=0";
  cfg_.LOCAL_RETRIES = 2;
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {Verbal("BUSY"), Connect()}), 0);
  EXPECT_EQ(caller_->commands,
            (Lines{"AT\r", "ATZ\r", "ATS0=0\r", "ATD555-1234\r", "AT\r", "ATZ\r", "ATS0=0\r",
                   "ATD555-1234\r"}))
      << "a bare AT asks whether the modem is ready; the OK to ATZ says it is";
  using T = std::pair<int16_t, int16_t>;
  // The entries line up with the commands: 0 is the bare AT, 1 is ATZ, 3 is the dial. At 18.2
  // ticks a second, 2.5 seconds give 45 ticks and ten seconds 182, but the dial's wait is counted
  // at 18 ticks a second: 45 * 18 = 810.
  EXPECT_EQ(caller_->timeouts[0], T(45, -1)) << "ready within the pause of 2.5 seconds";
  EXPECT_EQ(caller_->timeouts[1], T(182, 1092));
  EXPECT_EQ(caller_->timeouts[3], T(810, 810)) << "DIAL_WAIT 45";
  EXPECT_TRUE(Has(Local(), "Sending ATZ"));
  EXPECT_TRUE(Has(Local(), "Initializing Modem"));
}

// The pauses of 2.5 seconds before and after ATZ and the initialisation
// line: a modem that answers OK ends each of them, so the pass goes on to
// the ten seconds before the dial at once (also when the first thing it
// says is the NO CARRIER of the hang-up); one that answers nothing waits
// them out as it always did, on top of each command's ten-second time-out.
TEST_F(Callback, TheModemsOkEndsThePausesAroundItsSetUp) {
  cfg_.SENDATZ = true;
  cfg_.INITSTRING = "AT&FE0V1X4";
  cfg_.LOCAL_RETRIES = 1;
  const struct {
    const char* name;
    bool silent;
    int stale;
    Lines setUp;                  // the commands before the dial
    uint32_t minTicks, maxTicks;  // from the first of them to the dial
  } kCases[] = {
      {"answers OK", false, 0, {"AT\r", "ATZ\r", "AT&FE0V1X4\r"}, 182, 186},  // the ten seconds
      {"a stale NO CARRIER first", false, 1, {"AT\r", "AT\r", "ATZ\r", "AT&FE0V1X4\r"}, 182, 188},
      {"answers nothing", true, 0, {"AT\r", "ATZ\r", "AT\r", "AT&FE0V1X4\r"},
       45 + 182 + 45 + 45 + 182 + 45 + 182, 730},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both flags are set for every case, since a value left from the case before would carry over.
    silentModem_ = c.silent;
    staleResults_ = c.stale;
    EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {Connect()}), 0);
    EXPECT_EQ(caller_->commands, Plus(c.setUp, Lines{"ATD555-1234\r"}));
    // Must stop the test here: front and back of an empty vector are undefined.
    ASSERT_FALSE(caller_->commandTicks.empty());
    // The last command is the dial, so this spans the whole set-up and the ten seconds before
    // dialing.
    const uint32_t ticks = caller_->commandTicks.back() - caller_->commandTicks.front();
    EXPECT_GE(ticks, c.minTicks);
    EXPECT_LE(ticks, c.maxTicks);
  }
}

TEST_F(Callback, ScreenWaitPassesBetweenConnectAndTheSession) {
  cfg_.SCREEN_WAIT = 7;
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {Connect()}), 0);
  // Both ticks come from the simulated clock, so the narrow range below does not depend on the
  // speed of the host.
  const uint32_t ticks = caller_->firstOutputTick - caller_->connectTick;
  EXPECT_GE(ticks, 127u) << "seven seconds are 127.4 ticks";
  EXPECT_LE(ticks, 129u);
}

TEST_F(Callback, SysopKeys) {
  ScriptSysop({{"Waiting 10", "\x1B"}});
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {Connect()}), 0);
  EXPECT_TRUE(caller_->commands.empty()) << "ESC: no dial";
  EXPECT_EQ(LogTail(), Lines{"     Callback aborted at the local keyboard, exiting."});
  EXPECT_FALSE(Has(Seen(), "What is your Password"));

  // The second run needs a clean transcript, as the first one already left "Waiting 10" in it.
  screen_.transcript.clear();
  std::filesystem::remove(dir_ / "RBLOG.1");
  ScriptSysop({{"Waiting 10", "s"}});
  WriteConfig(cfg_);
  // Prepared by hand and not with Call, because dtrHangsUp has to change between scripting the
  // caller and running. The board and the caller's details are still those of the first run.
  ScriptCaller(CallerTyping("Secret"));
  // The dialer drops DTR before its wait. With no dial to bring a new connection, a caller who
  // hung up at that would leave the session without a carrier.
  callerOwned_->dtrHangsUp = false;  // a call the sysop knows to be up
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(caller_->commands.empty()) << "another key: no dial, the session at once";
  EXPECT_EQ(LogTail(), Lines{kValidated});
}

TEST_F(Callback, NoCarrierAfterTheDialEndsTheRun) {
  cfg_.LOCAL_RETRIES = 1;
  // The result still reads CONNECT 2400 and is logged as such, so the result alone cannot start
  // the session: the carrier is what decides.
  ModemReply fake = Connect();
  fake.connects = false;  // CONNECT, then the line drops at once
  EXPECT_EQ(Call("913-555-1234", CallerTyping("secret"), {fake}), 0);
  EXPECT_EQ(LogTail(),
            Plus(Pass(1, "CONNECT 2400"), {"     Carrier lost after the connection, exiting."}));
  EXPECT_FALSE(Has(Seen(), "What is your Password"));
}

// The caller's number is dialled as it stands: one that carries modem
// commands or dial modifiers is refused at the first screening, and the
// modem never gets a command at all.
TEST_F(Callback, ANumberWithModemCommandsIsNeverDialled) {
  for (const std::string phone : {"913-555-1234;S0=1&W", "913-555-1234;", "913-W555-1234",
                                  "913-555-12,34", "913-555-1234!", "913-555-1234@"}) {
    SCOPED_TRACE(phone);
    // The script ends at the title box because the refusal comes before the caller is asked to
    // confirm the number. The modem is still ready to connect, so a dial that slipped through
    // would show up.
    EXPECT_EQ(Call(phone, {{"Ringback Professional v1.0", "x"}}, {Connect()}), 0);
    EXPECT_TRUE(caller_->commands.empty());
    EXPECT_EQ(LogTail(), Lines{"     Phone Number " + phone +
                               " holds characters other than digits and dashes, exiting."});
    EXPECT_TRUE(Has(Seen(), "Sorry, This BBS is not configured to call you back at this number"));
    EXPECT_FALSE(Has(Seen(), "What is your Password"));
  }
}

// ---- the session -----------------------------------------------------------

struct EndingCase {
  const char* name;
  std::string phone;
  bool disconnect;
  bool toll;
  std::string password;
  std::string text;  // the last line of the text the caller gets
  bool validated;
  int dtrDrops;      // 1: only the dialer's hang-up
};

TEST_F(Callback, SessionEndings) {
  // The caller stays on line in the first case alone: local, no toll, DISCONNECT off and the right
  // password. Each of the others changes one of these and gets a second hang-up. 913-777-1234
  // shares the local area code and is still treated as a distance call. The mixed-case password
  // passes, the one with a trailing space does not.
  const EndingCase cases[] = {
      {"local, kept on line", "913-555-1234", false, false, "SeCrEt",
       "database and return to The Test Board", true, 1},
      {"DISCONNECT", "913-555-1234", true, false, "secret",
       "use the Features that you now have access to.", true, 2},
      {"TOLL", "913-555-1234", false, true, "secret",
       "use the Features that you now have access to.", true, 2},
      {"LD", "316-555-1234", false, false, "secret",
       "use the Features that you now have access to.", true, 2},
      {"LLD", "913-777-1234", false, false, "secret",
       "use the Features that you now have access to.", true, 2},
      {"wrong password", "913-555-1234", false, false, "secret ",
       "again and restart the Verification process.", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "RBLOG.1");
    // Without this, the masked text of an earlier case could satisfy the check for a later one.
    screen_.transcript.clear();
    cfg_.DISCONNECT = c.disconnect;
    cfg_.TOLLCALL[2] = c.toll;
    EXPECT_EQ(Call(c.phone, CallerTyping(c.password), {Connect()}), 0);
    const Lines tail = LogTail();
    // Stops the case before back is called on an empty log.
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back(), c.validated ? std::string(kValidated)
                                       : "     JOHN Q PUBLIC failed validation on 05/14/96 at 12:0");
    EXPECT_TRUE(Has(Seen(), c.text + "\n\r")) << Seen();
    EXPECT_EQ(caller_->dtrDrops, c.dtrDrops);
    EXPECT_TRUE(Has(Seen(), "This is the final phase of  the call back  verification process."));
    // After the closing bracket the cursor goes back 21 columns, over the bracket and the twenty
    // blanks, so the password is echoed from the first cell of the field. The confirmation does
    // the same with two columns for its one blank.
    EXPECT_TRUE(Has(Seen(), "What is your Password ? \x1B[1;33;40m[                    ]\x1B[21D" +
                                c.password));
    EXPECT_TRUE(Has(Seen(), "You entered " + c.password + " are you sure ? [ ]\x1B[2DY"));
    EXPECT_FALSE(Has(Local(), c.password)) << "the sysop's screen shows the password masked";
    EXPECT_TRUE(Has(Local(), "You entered " + std::string(c.password.size(), '*')));
    for (const std::string& l : Log()) EXPECT_FALSE(Has(l, c.password)) << l;
  }
}

// The caller hears "validated", and the log says so, only once the upgrade
// holds: with the user file gone, the right password ends in the
// not-raised text, no validation line and nothing stored.
TEST_F(Callback, TheCallerIsToldValidatedOnlyWhenTheUpgradeHolds) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept on line" : "hung up on");
    cfg_.DISCONNECT = !kept;
    std::filesystem::remove(dir_ / "RBLOG.1");
    LayDownBoard("WC2X", {"SYSOP", "JOHN Q PUBLIC"});
    // Has to follow LayDownBoard, which is why this test does not use Call: Call lays the board
    // down again just before it runs.
    std::filesystem::remove(dir_ / "USERFILE.DAT");
    WriteConfig(cfg_);
    WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
    ScriptCaller(CallerTyping("secret"));
    callerOwned_->dialReplies = {Connect()};
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(LogTail(), (Lines{"     Calling 555-1234", "     Pass # 1 Modem Response : CONNECT 2400",
                                "     Unable to find USERFILE",
                                "     Upgrade of JOHN Q PUBLIC not done; nothing was changed."}));
    EXPECT_TRUE(Has(Seen(), "Sorry, your access level could not be raised just now.\n\r"
                            "Please call again later.\n\r"));
    EXPECT_FALSE(Has(Seen(), "you have been validated"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "RBPEND.1"));
  }
}

TEST_F(Callback, EmptyEntryAndNoAskAgain) {
  // The prompt comes three times: the empty entry goes back to it without a confirmation, and "n"
  // drops "guess" without counting it as a wrong password. Only the confirmed entry is checked,
  // and a small "y" confirms as well as a capital.
  EXPECT_EQ(Call("913-555-1234",
                 {{"Ringback Professional v1.0", "x"},
                  {"uit back to BBS : ", "Y"},
                  {"What is your Password ? ", "\r"},
                  {"What is your Password ? ", "guess\r"},
                  {" are you sure ? ", "n"},
                  {"What is your Password ? ", "secret\r"},
                  {" are you sure ? ", "y"}},
                 {Connect()}),
            0);
  EXPECT_EQ(Count(Seen(), "What is your Password ? "), 3u);
  EXPECT_EQ(Count(Seen(), "You entered "), 2u) << "an empty entry asks again at once";
  EXPECT_EQ(LogTail().back(), kValidated);
}

TEST_F(Callback, ScreensReplaceTheBuiltInTexts) {
  WriteFile("CALLBACK.SCR", "Sysop's callback greeting");
  WriteFile("30.SCR", "Welcome to level thirty");
  // The added reply is the key that the level screen waits for before the session ends.
  EXPECT_EQ(Call("913-555-1234",
                 Plus(CallerTyping("secret"), std::vector<Reply>{{"Welcome to level thirty", "\r"}}),
                 {Connect()}),
            0);
  EXPECT_TRUE(Has(Seen(), "Sysop's callback greeting"));
  EXPECT_FALSE(Has(Seen(), "This is the final phase"));
  EXPECT_TRUE(Has(Seen(), "Welcome to level thirty"));
  EXPECT_FALSE(Has(Seen(), "Thank you, you have been validated"));
  EXPECT_EQ(LogTail().back(), kValidated);
}

// Each script runs out at a different wait, and the log shows what had been settled by then. With
// nothing typed the validation fails; with the line lost at "are you sure" the password already
// entered still stands and is accepted; at the level screen the validation has been logged
// already.
TEST_F(Callback, CarrierLostInTheSessionsWaits) {
  WriteFile("30.SCR", "Welcome to level thirty");
  const struct {
    const char* name;
    std::vector<Reply> typing;
    std::string last;
  } cases[] = {
      {"password prompt", {{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "Y"}},
       "     JOHN Q PUBLIC failed validation on 05/14/96 at 12:0"},
      {"are you sure",
       {{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "Y"},
        {"What is your Password ? ", "secret\r"}},
       "     JOHN Q PUBLIC Was validated on 05/14/96 at 12:0"},
      {"level screen", CallerTyping("secret"), kValidated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "RBLOG.1");
    EXPECT_EQ(Call("913-555-1234", c.typing, {Connect()}), 0);
    EXPECT_EQ(LogTail().back(), c.last);
  }
}

TEST_F(Callback, InactivityLimitEndsTheSessionsWaits) {
  ::setenv("RB_INACTIVITY_SECONDS", "60", 1);
  WriteFile("30.SCR", "Welcome to level thirty");
  // The last reply waits for text that is never sent, so the script stays unfinished and the
  // caller remains on line in silence. Without it the run would end by loss of carrier, as in the
  // test before. At the level screen the limit's line follows the validation line, so it is the
  // last one in both cases.
  const struct {
    const char* name;
    std::vector<Reply> typing;
  } cases[] = {
      {"password prompt",
       {{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "Y"}, {"never sent", ""}}},
      {"level screen", Plus(CallerTyping("secret"), std::vector<Reply>{{"never sent", ""}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "RBLOG.1");
    EXPECT_EQ(Call("913-555-1234", c.typing, {Connect()}), 0);
    EXPECT_EQ(LogTail().back(), "     No input for 60 seconds, exiting.");
  }
}

TEST(LevelScreen, NameByBoardAndCall) {
  rb::RBCFGREC cfg;
  cfg.UPGRADELEVEL = "30";
  door::CallerInfo ci;
  ci.NEWLEVSTR = "VERIFIED";
  // A local call takes the new level's name, a distance call LDLEVEL with a D added. The results
  // fit the eight characters of a DOS file name: "LDVERIF" has room for the D and becomes
  // "LDVERIFD", while an eight-letter name is cut to seven and gets no D, so "LDVERIFY" becomes
  // "LDVERIF" and "VERIFIED" becomes "VERIFIE".
  const struct {
    rb::BBSTYPE board;
    std::string ldLevel;
    bool ld;
    std::string name;
  } cases[] = {
      {rb::BBSTYPE::WC2X, "25", false, "30"},
      {rb::BBSTYPE::PROBOARD, "25", true, "25D"},
      {rb::BBSTYPE::WC3X, "LDVERIFY", false, "VERIFIE"},
      {rb::BBSTYPE::WC3X, "LDVERIF", true, "LDVERIFD"},
      {rb::BBSTYPE::WC3X, "LDVERIFY", true, "LDVERIF"},
  };
  for (const auto& c : cases) {
    cfg.BOARDTYPE = c.board;
    cfg.LDLEVEL = c.ldLevel;
    ci.LLD = c.ld;
    EXPECT_EQ(door::LevelScreenName(cfg, ci), c.name) << c.ldLevel;
  }
  // Case is ignored, but a trailing space counts as part of the password.
  EXPECT_TRUE(door::PasswordMatches("sEcReT", "SECRET"));
  EXPECT_FALSE(door::PasswordMatches("SECRET ", "SECRET"));
}

}  // namespace
}  // namespace rbtest
