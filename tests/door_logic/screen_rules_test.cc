// The caller screening: every refusal with its screen and log line, the
// long-distance hours at their edges, the level checks of each board.
#include <gtest/gtest.h>

#include <memory>

#include "door/classify.h"
#include "door/console/console.h"
#include "door/screen_rules.h"
#include "tests/door_console/console_fixture.h"
#include "tests/door_logic/logic_fixture.h"
#include "tests/door_logic/rbdata_fixture.h"

namespace rbtest {
namespace {

constexpr uint8_t kSunday = 0, kMonday = 1, kSaturday = 6;

// Shared by three kinds of refusal: a number with other characters, an invalid area and long
// distance that is not allowed. Only the log line tells them apart.
const std::vector<std::string> kRefusalA = {
    "Sorry, This BBS is not configured to call you back at this number",
    "Please leave a comment to the Sysop if you are calling Long Distance",
    "or you are local and have a invalid Phone Number.",
    "press enter to return to The Test Board"};
// Differs from the weekend text only in the third line, a lone period where SATSUN would add
// Saturday and Sunday. The hours come from LOWTIME and HITIME.
const std::vector<std::string> kRefusalBWeekdays = {
    "Sorry, this BBS only accepts Long Distance validations", "from 8:00 to 17:00", ".",
    "Please call back between these times", "Press Enter to Return to The Test Board"};
const std::vector<std::string> kRefusalBWeekends = {
    "Sorry, this BBS only accepts Long Distance validations", "from 8:00 to 17:00",
    "and all day Saturday and Sunday.", "Please call back between these times",
    "Press Enter to Return to The Test Board"};
const std::vector<std::string> kRefusalC = {
    "Sorry, your Security Level is greater than the level",
    "that is required to be validated, Therefore there is no", "need for further validation",
    "Press Enter to Return to The Test Board"};

// One row of the verdict table: the caller's number and level, the board's settings and the time,
// then the expected result. For a caller who passes, screen and log stay empty.
struct ScreenCase {
  const char* what;
  const char* phone;
  const char* level;
  rb::BBSTYPE board;
  bool longDist, satSun;
  uint8_t dow, hour, minute;
  bool passes;
  std::vector<std::string> screen;  // the refusal's lines, in order
  std::vector<std::string> log;     // the log after the separator lines
};

class Screening : public LogicTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  // Makes 913 and 316 the local areas, with prefixes 550 to 559 valid and area 900 refused. The
  // table's numbers are chosen against these values, so a change here shifts several cases.
  void SetUp() override {
    LogicTest::SetUp();
    cfg_.AREACODE[0].ACODE = "913";
    cfg_.AREACODE[1].ACODE = "316";
    // Every row used, so no (0, 0) row takes a prefix or area of 0.
    cfg_.VALIDPREFIXES.fill({550, 559});
    cfg_.INVALIDAREA.fill({900, 900});
    // Long distance is taken from 8:00 up to but not including 17:00: 16:59 passes and 17:00 is
    // refused.
    cfg_.LOWTIME = 8;
    cfg_.HITIME = 17;
    cfg_.REQUPLEV = "20";
    // The Wildcat! 3.x cases look up the caller's profile in this table: "new" is accepted in
    // spite of its case, while "20" is refused there although it equals REQUPLEV.
    cfg_.SECLEV[0] = {"NEW", "VERIFIED", "LDVERIFY", "60", 30, 0};
    rbdata_ = std::make_unique<TestRbdata>(dir_.path());
    run_.rbdata = rbdata_->set();
  }
  // The run's handle is cleared before the set it refers to is closed, and the base class frees
  // the rest last.
  void TearDown() override {
    run_.rbdata = nullptr;
    rbdata_.reset();
    LogicTest::TearDown();
  }
  std::unique_ptr<TestRbdata> rbdata_;
};

// The refusal's lines appear on the local screen in order, each on a row of
// its own, and nothing else of a refusal does.
void ExpectLinesInOrder(const std::string& screen, const std::vector<std::string>& lines) {
  // Holds the position of the line feed that ends the last line found, so the next search can use
  // the same one as its start. In "\nab\ncd\n", "ab" is found at 0 and leaves 3 here; the search
  // for "\ncd\n" then begins at 2 and finds it at 3.
  std::size_t at = 0;
  for (const std::string& l : lines) {
    const std::size_t found = screen.find("\n" + l + "\n", at == 0 ? 0 : at - 1);
    // A failed ASSERT leaves only this helper; the calling test goes on to its remaining checks.
    ASSERT_NE(found, std::string::npos) << "missing line: " << l << "\nscreen:\n" << screen;
    at = found + l.size() + 1;
  }
}

// The settings and the caller's fields must be in place before Classify, which works on both, and
// Classify must run before ScreenCaller.
TEST_P(Screening, Verdict) {
  const ScreenCase& c = GetParam();
  cfg_.BOARDTYPE = c.board;
  cfg_.LONGDIST = c.longDist;
  cfg_.SATSUN = c.satSun;
  ci_.USERNAME = "JOHN SMITH";
  ci_.PHONENUM = c.phone;
  ci_.LEVELSTR = c.level;
  door::Classify(cfg_, ci_);
  Type("\r");  // the Enter a refusal waits for
  // The time of the verdict is this argument, not the simulated clock, which SetUp leaves at noon.
  // The date stays the same while the day of the week varies, so only dow decides what counts as a
  // weekend.
  const plat::DateTime now{1996, 6, 10, c.dow, c.hour, c.minute, 0, 0};
  const bool passed = door::ScreenCaller(run_, ci_, now);
  EXPECT_EQ(passed, c.passes);
  // The added line feeds let the first and last rows match as whole lines too.
  ExpectLinesInOrder("\n" + Local() + "\n", c.screen);
  if (!c.passes) {
    EXPECT_FALSE(screen_.KeyPressed()) << "the refusal did not wait for Enter";
  }
  std::vector<std::string> log = Log();
  // The whole log is compared, so a caller who passes must leave no line at all.
  EXPECT_EQ(log, c.log);
}

const rb::BBSTYPE kPB = rb::BBSTYPE::PROBOARD, kWC2 = rb::BBSTYPE::WC2X, kWC3 = rb::BBSTYPE::WC3X;

// The cases stand in pairs around each rule. 913-555 is local and passes even at 3:00, while
// 913-444 has a local area but a prefix outside 550 to 559 and counts as long distance. Level "20"
// passes on Wildcat! 2 where "20 " does not, so the blank matters. Where two reasons apply, the
// log line shows which is tested first: characters, then area, then level. The escape character is
// expected in the log as the four visible characters \x1B.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Screening,
    ::testing::Values(
        ScreenCase{"local caller passes", "913-555-1234", "20", kWC2, false, false, kMonday, 3, 0,
                   true, {}, {}},
        ScreenCase{"invalid area", "900-555-1234", "20", kWC2, true, false, kMonday, 12, 0, false,
                   kRefusalA, {"     User is calling from Invalid Areacode, exiting."}},
        ScreenCase{"long distance not allowed", "212-555-1234", "20", kWC2, false, false, kMonday,
                   12, 0, false, kRefusalA, {"     Long Distance call will not be placed."}},
        ScreenCase{"local long distance not allowed", "913-444-1234", "20", kPB, false, false,
                   kMonday, 12, 0, false, kRefusalA,
                   {"     Long Distance call will not be placed."}},
        ScreenCase{"long distance at 16:59", "212-555-1234", "20", kWC2, true, false, kMonday, 16,
                   59, true, {}, {}},
        ScreenCase{"long distance at 17:00", "212-555-1234", "20", kWC2, true, false, kMonday, 17,
                   0, false, kRefusalBWeekdays,
                   {"     Invalid Time for Long Distance call, exiting."}},
        ScreenCase{"long distance on a Sunday with SATSUN", "212-555-1234", "20", kWC2, true, true,
                   kSunday, 23, 0, true, {}, {}},
        ScreenCase{"long distance on a Saturday night with SATSUN", "212-555-1234", "20", kPB,
                   true, true, kSaturday, 2, 0, true, {}, {}},
        ScreenCase{"long distance on a Sunday without SATSUN", "212-555-1234", "20", kWC2, true,
                   false, kSunday, 23, 0, false, kRefusalBWeekdays,
                   {"     Invalid Time for Long Distance call, exiting."}},
        ScreenCase{"SATSUN named in the refusal on a weekday", "212-555-1234", "20", kWC2, true,
                   true, kMonday, 20, 0, false, kRefusalBWeekends,
                   {"     Invalid Time for Long Distance call, exiting."}},
        ScreenCase{"level 20 with a blank", "913-555-1234", "20 ", kWC2, false, false, kMonday, 12,
                   0, false, kRefusalC, {"     Users level to high, exiting"}},
        ScreenCase{"ProBoard level other than REQUPLEV", "913-555-1234", "30", kPB, false, false,
                   kMonday, 12, 0, false, kRefusalC, {"     Users level to high, exiting"}},
        ScreenCase{"Wildcat! 3 profile in SECLEV", "913-555-1234", "new", kWC3, false, false,
                   kMonday, 12, 0, true, {}, {}},
        ScreenCase{"Wildcat! 3 profile in no table", "913-555-1234", "20", kWC3, false, false,
                   kMonday, 12, 0, false, kRefusalC, {"     Users level to high, exiting"}},
        // The number is dialled as it stands: modem commands after ";" and
        // the dial modifiers never reach the modem.  The refusal comes
        // first, before the area code is looked at.
        ScreenCase{"modem commands after the number", "316-681-4567;S0=1&W", "20", kWC2, true,
                   false, kMonday, 12, 0, false, kRefusalA,
                   {"     Phone Number 316-681-4567;S0=1&W holds characters other than digits "
                    "and dashes, exiting."}},
        ScreenCase{"wait for dial tone", "913-555-W1234", "20", kWC2, false, false, kMonday, 12, 0,
                   false, kRefusalA,
                   {"     Phone Number 913-555-W1234 holds characters other than digits and "
                    "dashes, exiting."}},
        ScreenCase{"pause", "913-555-12,,34", "20", kPB, false, false, kMonday, 12, 0, false,
                   kRefusalA,
                   {"     Phone Number 913-555-12,,34 holds characters other than digits and "
                    "dashes, exiting."}},
        ScreenCase{"flash and quiet answer", "!913-555-1234@", "20", kWC3, false, false, kMonday,
                   12, 0, false, kRefusalA,
                   {"     Phone Number !913-555-1234@ holds characters other than digits and "
                    "dashes, exiting."}},
        ScreenCase{"a blank", "913 555-1234", "20", kWC2, false, false, kMonday, 12, 0, false,
                   kRefusalA,
                   {"     Phone Number 913 555-1234 holds characters other than digits and "
                    "dashes, exiting."}},
        ScreenCase{"a terminal sequence, written escaped", "913-555-1234\x1B[2J", "20", kWC2,
                   false, false, kMonday, 12, 0, false, kRefusalA,
                   {"     Phone Number 913-555-1234\\x1B[2J holds characters other than digits "
                    "and dashes, exiting."}},
        // The invalid area is refused before the level is looked at.
        ScreenCase{"invalid area before the level", "900-555-1234", "99", kWC2, true, false,
                   kMonday, 12, 0, false, kRefusalA,
                   {"     User is calling from Invalid Areacode, exiting."}}),
    [](const auto& tpi) {
      // Test names may hold only letters, digits and underscores, so "long distance at 16:59"
      // becomes "long_distance_at_16_59". Names must also be unique, so two cases must not share a
      // description, nor differ only in punctuation.
      std::string n = tpi.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A suite of its own for TEST_F: no row of the table is attached, so its tests must not call
// GetParam and set the caller's fields themselves.
class ScreeningOnLine : public Screening {};

TEST_F(ScreeningOnLine, RefusalIsSentToTheCallerAndEndsWhenCarrierDrops) {
  // Undoes the local mode from LogicTest::SetUp, so that output goes to the line and the wait for
  // Enter depends on the caller.
  run_.console.SetLocal(false);
  auto line = std::make_unique<rbtest::ScriptedLine>();
  // The console takes ownership of the line below; this plain pointer is kept to look at what was
  // sent and is good only as long as the console holds the line.
  rbtest::ScriptedLine* remote = line.get();
  remote->dropWhenDrained = true;  // the caller hangs up instead of pressing Enter
  run_.console.SetLine(std::move(line));
  cfg_.BOARDTYPE = kWC2;
  ci_.PHONENUM = "913-555-1234";
  ci_.LEVELSTR = "99";
  door::Classify(cfg_, ci_);
  // Nothing is typed here, so the call returns only because the carrier drops. It must still
  // report a refusal rather than end the run.
  EXPECT_FALSE(door::ScreenCaller(run_, ci_, plat::DateTime{1996, 6, 10, kMonday, 12, 0, 0, 0}));
  // Line ends go to the caller as LF CR, in that order, and are part of the text searched for.
  EXPECT_NE(remote->sent.find("that is required to be validated, Therefore there is no\n\r"),
            std::string::npos);
  // The hang-up adds no line of its own after the refusal's.
  EXPECT_EQ(Log(), std::vector<std::string>{"     Users level to high, exiting"});
}

// A number may change between two screenings, so the verdict must follow the current one and not
// the earlier pass.
TEST_F(Screening, SecondScreeningRefusesAChangedNumber) {
  cfg_.BOARDTYPE = kWC2;
  cfg_.LONGDIST = false;
  ci_.LEVELSTR = "20";
  ci_.PHONENUM = "913-555-1234";
  const plat::DateTime now{1996, 6, 10, kMonday, 12, 0, 0, 0};
  door::Classify(cfg_, ci_);
  // The second half means something only if the first number passed, hence the ASSERT. No Enter is
  // queued yet, as a pass waits for none.
  ASSERT_TRUE(door::ScreenCaller(run_, ci_, now));
  ci_.PHONENUM = "212-555-1234";  // typed in the intro dialogue
  // Classify has to run again after the change, since ScreenCaller is given the caller as last
  // classified.
  door::Classify(cfg_, ci_);
  Type("\r");
  EXPECT_FALSE(door::ScreenCaller(run_, ci_, now));
  EXPECT_EQ(Log(), std::vector<std::string>{"     Long Distance call will not be placed."});
}

}  // namespace
}  // namespace rbtest
