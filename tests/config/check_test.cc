// What each field of a loaded RBCFG.DAT may hold: a sound record passes, a
// field holding what it may not is named (export key, record field), and a
// record of random bytes is refused.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "cfg_samples.h"
#include "common/config_check.h"

namespace {

// A record as rbcfg writes it for a real node.
rb::RBCFGREC Sound() {
  rb::RBCFGREC c = rbtest::VariedCfg();
  // VariedCfg sets HITIME to 65535 to fill the whole word, which is no hour of the day; without
  // this line the record would not pass.
  c.HITIME = 6;
  return c;
}

// One way to spoil a sound record. The spoil function changes a single field, and field and text
// are the exact name and message expected back. The what string becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct Case {
  const char* what;
  std::function<void(rb::RBCFGREC&)> spoil;
  const char* field;
  const char* text;
};

class CfgCheck : public ::testing::TestWithParam<Case> {};

TEST(CfgCheckSound, ASoundRecordAndTheEmptyOnePass) {
  EXPECT_TRUE(rb::CheckCfgFields(Sound()).empty());
  EXPECT_TRUE(rb::CheckCfgFields(rb::RBCFGREC{}).empty());
  rb::RBCFGREC c = Sound();
  c.DATPATH = "C:\\BBS\\R\x82SUM\xC9\\";  // code-page letters are fine in a name
  // The low byte 17h is hour 23 and passes; read as a whole word, 0117h would be 279 and fail.
  c.LOWTIME = 0x0117;                      // the high byte is not used
  c.SCRPATH = "/srv/bbs/screens and art/";
  // The escape character 1Bh is accepted in the board name, while the level_row case below expects
  // it to be refused in a level string.
  c.BOARDNAME = "\x1B[1;31mRed\x1B[0m Board";  // a name in colour
  EXPECT_TRUE(rb::CheckCfgFields(c).empty());
}

TEST_P(CfgCheck, NamesTheWrongField) {
  rb::RBCFGREC c = Sound();
  GetParam().spoil(c);
  const std::vector<rb::CfgProblem> problems = rb::CheckCfgFields(c);
  // Exactly one problem also shows that the fields left alone raise none. The assertion stops the
  // test before problems[0] is read from an empty list.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].field, GetParam().field);
  EXPECT_EQ(problems[0].text, GetParam().text);
}

// Character positions and row numbers in the messages count from 1: in C:\BBS followed by 07h the
// bad byte is character 7, and REVALLEV[9] is reported as level 10. The area code is built with an
// explicit length because a plain literal would end at its zero byte. The board name literal is
// split after \x07, since the B that follows would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Fields, CfgCheck,
    ::testing::Values(
        Case{"control_in_path", [](auto& c) { c.CATPATH = "C:\\BBS\x07\\"; }, "CATPATH",
             "BBS_PATH (CATPATH): holds the control character 07h (character 7)"},
        Case{"wildcard_in_path", [](auto& c) { c.DATPATH = "C:\\DATA*\\"; }, "DATPATH",
             "RB_DB_PATH (DATPATH): holds *, which no directory name holds (character 8)"},
        Case{"pipe_in_path", [](auto& c) { c.USERPATH = "|rm -rf /"; }, "USERPATH",
             "USER_DB_PATH (USERPATH): holds |, which no directory name holds (character 1)"},
        Case{"delete_in_screens", [](auto& c) { c.SCRPATH = "SCR\x7F"; }, "SCRPATH",
             "RB_SCR_PATH (SCRPATH): holds the control character 7Fh (character 4)"},
        Case{"board_type", [](auto& c) { c.BOARDTYPE = static_cast<rb::BBSTYPE>(7); },
             "BOARDTYPE", "BBS_TYPE (BOARDTYPE): is 7, not one of PROBOAR, WC2X, WC3X (0 to 2)"},
        Case{"net_type", [](auto& c) { c.NETWORK = static_cast<rb::NETTYPE>(5); }, "NETWORK",
             "NET_TYPE (NETWORK): is 5, not one of MSNET, CBISNET, MOS386, NONET, NOVELL (0 to 4)"},
        Case{"prot_type", [](auto& c) { c.PROTTYPE = static_cast<rb::PTYPE>(200); }, "PROTTYPE",
             "PROT_TYPE (PROTTYPE): is 200, not one of NONE, PARTIAL, FULL (0 to 2)"},
        Case{"hour", [](auto& c) { c.HITIME = 24; }, "HITIME",
             "HI_LD_TIME (HITIME): is hour 24, not 0 to 23"},
        Case{"dial_string", [](auto& c) { c.INITSTRING = "ATZ\rATDT911"; }, "INITSTRING",
             "DIAL_STRING (INITSTRING): holds the control character 0Dh (character 4)"},
        Case{"board_name", [](auto& c) { c.BOARDNAME = "The\x07" "Board"; }, "BOARDNAME",
             "BOARD_NAME (BOARDNAME): holds the control character 07h (character 4)"},
        Case{"level_row", [](auto& c) { c.REVALLEV[9].NEWLEVSTR = "A\x1B[2J"; }, "REVALLEV",
             "RE_VAR_LEVEL_10 (REVALLEV): holds the control character 1Bh (character 2)"},
        Case{"area_code", [](auto& c) { c.AREACODE[1].ACODE = std::string("3\0" "1", 3); },
             "AREACODE", "LOCAL_AREA_02 (AREACODE): holds the control character 00h (character 2)"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(CfgCheckRandom, ARecordOfRandomBytesIsRefused) {
  // The fixed seed gives the same 200 records on every run, so a failing round can be repeated.
  std::mt19937 rng(20261224);
  for (int round = 0; round < 200; ++round) {
    rb::CfgBytes bytes;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // The three enumeration bytes alone make a pass very unlikely: they allow 3, 5 and 3 values
    // out of 256, so all three are in range about once in 370,000 records.
    EXPECT_FALSE(rb::CheckCfgFields(rb::RBCFGREC::decode(bytes)).empty()) << "round " << round;
  }
}

TEST(CfgCheckSound, FirstProblemInTheFieldsAProgramUses) {
  rb::RBCFGREC c = Sound();
  // Two fields are spoiled, but only DATPATH is among those asked for below, so the lookup has to
  // pass over the BOARDTYPE problem.
  c.BOARDTYPE = static_cast<rb::BBSTYPE>(9);
  c.DATPATH = "\x01";
  const auto problems = rb::CheckCfgFields(c);
  ASSERT_EQ(problems.size(), 2u);
  const rb::CfgProblem* p = rb::FirstProblemIn(problems, {"DATPATH", "NETWORK"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->field, "DATPATH");
  // Problems in other fields do not count: with NETWORK sound the answer is null, although the
  // list is not empty.
  EXPECT_EQ(rb::FirstProblemIn(problems, {"NETWORK"}), nullptr);
}

}  // namespace
