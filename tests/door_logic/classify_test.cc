// Classification of numbers of any length and shape, the level lookup and
// the long-distance window.
#include <gtest/gtest.h>

#include "door/classify.h"

namespace rbtest {
namespace {

using namespace door;  // the area under test

// Dialling plan of the examples: own area 913, 316 as a metro neighbour on
// row 5, 785 plain on row 2; local prefixes 550-559 on row 3 and 200-299
// (toll) on row 200.
rb::RBCFGREC Plan() {
  rb::RBCFGREC cfg;
  cfg.AREACODE[0].ACODE = "913";
  cfg.AREACODE[1].ACODE = "785";
  cfg.AREACODE[4].ACODE = "316";
  cfg.AREACODE[4].METRO = true;
  cfg.VALIDPREFIXES[2] = {550, 559};
  cfg.VALIDPREFIXES[199] = {200, 299};
  cfg.TOLLCALL[199] = true;
  cfg.INVALIDAREA[0] = {900, 900};
  cfg.INVALIDAREA[1] = {976, 979};
  // Rows 3..10 of INVALIDAREA are unused (0, 0): an area that reads as 0 is
  // refused as invalid.
  return cfg;
}

struct ClassCase {
  const char* phone;
  bool supportZone;
  bool badArea, metro, ld, lld, toll;
  uint16_t prefixPos;
  const char* dial;
};

class ClassifyTable : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassifyTable, FlagsAndNumberToDial) {
  const ClassCase& c = GetParam();
  rb::RBCFGREC cfg = Plan();
  cfg.SUPPORTZONE = c.supportZone;
  CallerInfo ci;
  ci.PHONENUM = c.phone;
  // Stale flags from an earlier pass must not survive.
  ci.LD = ci.LLD = ci.METRO = ci.TOLL = ci.BADAREA = true;
  ci.PREFIXPOS = 77;
  Classify(cfg, ci);
  EXPECT_EQ(ci.BADAREA, c.badArea);
  EXPECT_EQ(ci.METRO, c.metro);
  EXPECT_EQ(ci.LD, c.ld);
  EXPECT_EQ(ci.LLD, c.lld);
  EXPECT_EQ(ci.TOLL, c.toll);
  EXPECT_EQ(ci.PREFIXPOS, c.prefixPos);
  EXPECT_EQ(ci.DIALNUM, c.dial);
  EXPECT_FALSE(ci.LD && ci.LLD);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ClassifyTable, ::testing::Values(
    // phone            zone  bad    metro  ld     lld    toll   pos  dial
    ClassCase{"913-555-1234", false, false, false, false, false, false, 3, "555-1234"},
    ClassCase{"913-250-1234", false, false, false, false, false, true, 200, "250-1234"},
    ClassCase{"913-444-1234", false, false, false, false, true, false, 0, "1-444-1234"},
    ClassCase{"913-444-1234", true, false, false, false, true, false, 0, "1-913-444-1234"},
    ClassCase{"316-555-1234", false, false, true, false, false, false, 3, "316-555-1234"},
    ClassCase{"785-555-1234", false, false, false, false, false, false, 3, "555-1234"},
    ClassCase{"212-555-1234", false, false, false, true, false, false, 0, "1-212-555-1234"},
    ClassCase{"900-555-1234", false, true, false, true, false, false, 0, "1-900-555-1234"},
    ClassCase{"977-555-1234", false, true, false, true, false, false, 0, "1-977-555-1234"},
    // An area that is not a number counts as 0: the unused (0, 0) rows
    // make it an invalid area.
    ClassCase{"ABC-555-1234", false, true, false, true, false, false, 0, "1-ABC-555-1234"},
    ClassCase{"000-555-1234", false, true, false, true, false, false, 0, "1-000-555-1234"},
    // Short numbers: the prefix reads as 0 and takes the unused row 1 of
    // VALIDPREFIXES, so the call is local with an empty local part.  An empty
    // number even equals the first unused AREACODE row.
    ClassCase{"913", false, false, false, false, false, false, 1, ""},
    ClassCase{"913-", false, false, false, false, false, false, 1, ""},
    ClassCase{"", false, true, false, false, false, false, 1, ""},
    // A long number: the dial string is cut to 20 characters.
    ClassCase{"913-555-1234-5678-9012-3456", false, false, false, false, false, false, 3,
              "555-1234-5678-9012-3"},
    ClassCase{"212-555-1234-5678-9012", false, false, false, true, false, false, 0,
              "1-212-555-1234-5678-"},
    // Odd shapes: digits without dashes are read piece by piece as they lie.
    ClassCase{"9135551234", false, false, false, false, false, false, 3, "551234"},
    ClassCase{"(913)555-1234", false, true, false, true, false, false, 0, "1-(913)555-1234"}));

TEST(Classify, NonNumericPrefixMatchesAnUnusedRowAsZero) {
  rb::RBCFGREC cfg;
  cfg.AREACODE[0].ACODE = "913";
  cfg.VALIDPREFIXES[0] = {100, 199};  // row 1 used, row 2 unused (0, 0)
  CallerInfo ci;
  ci.PHONENUM = "913-X55-1234";
  Classify(cfg, ci);
  EXPECT_FALSE(ci.LLD);
  EXPECT_EQ(ci.PREFIXPOS, 2);
  EXPECT_EQ(ci.DIALNUM, "X55-1234");
}

TEST(Classify, ShortNumberLocalLongDistanceDialsJustTheTrunkPrefix) {
  rb::RBCFGREC cfg;
  cfg.AREACODE[0].ACODE = "913";
  cfg.VALIDPREFIXES.fill({550, 559});  // no unused row to take prefix 0
  CallerInfo ci;
  ci.PHONENUM = "913";
  Classify(cfg, ci);
  EXPECT_TRUE(ci.LLD);
  EXPECT_EQ(ci.DIALNUM, "1-");
  cfg.SUPPORTZONE = true;
  Classify(cfg, ci);
  EXPECT_EQ(ci.DIALNUM, "1-913");
}

TEST(Classify, SecondPassDependsOnlyOnTheNewNumber) {
  rb::RBCFGREC cfg;
  cfg.AREACODE[0].ACODE = "913";
  cfg.VALIDPREFIXES.fill({550, 559});
  CallerInfo ci;
  ci.PHONENUM = "913-444-1234";
  Classify(cfg, ci);
  ASSERT_TRUE(ci.LLD);
  ci.PHONENUM = "913-555-1234";
  Classify(cfg, ci);
  EXPECT_FALSE(ci.LLD);
  EXPECT_EQ(ci.DIALNUM, "555-1234");
}

TEST(Classify, LastRowsCountLikeAnyOther) {
  rb::RBCFGREC cfg;
  cfg.AREACODE[0].ACODE = "913";
  cfg.AREACODE[10].ACODE = "620";
  cfg.AREACODE[10].METRO = true;
  cfg.VALIDPREFIXES.fill({500, 500});
  cfg.VALIDPREFIXES[199] = {555, 555};
  CallerInfo ci;
  ci.PHONENUM = "620-555-0000";
  Classify(cfg, ci);
  EXPECT_TRUE(ci.METRO);
  EXPECT_EQ(ci.PREFIXPOS, 200);
  EXPECT_EQ(ci.DIALNUM, "620-555-0000");
}

TEST(Classify, OwnAreaCodeNeverMetro) {
  rb::RBCFGREC cfg = Plan();
  cfg.AREACODE[0].METRO = true;
  CallerInfo ci;
  ci.PHONENUM = "913-555-1234";
  Classify(cfg, ci);
  EXPECT_FALSE(ci.METRO);
  EXPECT_EQ(ci.DIALNUM, "555-1234");
}

// --- Level lookup ---------------------------------------------------------

rb::RBCFGREC Levels() {
  rb::RBCFGREC cfg;
  cfg.SECLEV[0] = {"NEW", "VERIFIED", "LDVERIFY", "60", 30, 7};
  cfg.SECLEV[1] = {"New", "NEVER", "NEVER", "1", 1, 1};  // stored mixed case: never matches
  cfg.SECLEV[2] = {"BOTH", "FROMSEC", "LDSEC", "10", 1, 2};
  cfg.REVALLEV[0] = {"EXPIRED", "RENEWED", "LDRENEW", "90", 365, 0};
  cfg.REVALLEV[1] = {"BOTH", "FROMREV", "LDREV", "20", 3, 4};
  cfg.REVALLEV[2] = {"LONGPROFILE", "X", "X", "1", 1, 1};
  return cfg;
}

struct LevelCase {
  const char* level;
  bool longDistance;
  bool found;
  const char* newLev;
  bool reverify;
  const char* timeLeft;
};

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, Lookup) {
  const LevelCase& c = GetParam();
  CallerInfo ci;
  ci.LD = c.longDistance;
  ci.NEWLEVSTR = "UNCHANGED";
  ci.TIMELEFT = "UNC";
  EXPECT_EQ(LevelLookup(Levels(), c.level, ci), c.found);
  EXPECT_EQ(ci.NEWLEVSTR, c.newLev);
  EXPECT_EQ(ci.REVERIFY, c.reverify);
  EXPECT_EQ(ci.TIMELEFT, c.timeLeft);
}

INSTANTIATE_TEST_SUITE_P(Profiles, LevelTable, ::testing::Values(
    LevelCase{"new", false, true, "VERIFIED", false, "60"},
    LevelCase{"New", true, true, "LDVERIFY", false, "60"},
    LevelCase{"NEW", false, true, "VERIFIED", false, "60"},
    LevelCase{"both", false, true, "FROMSEC", false, "10"},   // SECLEV wins
    LevelCase{"expired", false, true, "RENEWED", true, "90"},
    LevelCase{"expired", true, true, "RENEWED", true, "90"},  // LD keeps NEWLEVSTR
    // The key is cut to 10 characters before the comparison.
    LevelCase{"LONGPROFILE", false, false, "UNCHANGED", false, "UNC"},
    LevelCase{"LONGPROFIL", false, false, "UNCHANGED", false, "UNC"},
    LevelCase{"OTHER", false, false, "UNCHANGED", false, "UNC"},
    // An empty profile never takes an unused row.
    LevelCase{"", false, false, "UNCHANGED", false, "UNC"}));

TEST(LevelLookup, KeyCutToTenMatchesTenCharacterRow) {
  rb::RBCFGREC cfg;
  cfg.SECLEV[4] = {"ABCDEFGHIJ", "TEN", "TENLD", "5", 9, 8};
  CallerInfo ci;
  ASSERT_TRUE(LevelLookup(cfg, "abcdefghijKLM", ci));
  EXPECT_EQ(ci.NEWLEVSTR, "TEN");
  EXPECT_EQ(ci.EXPIREDATE, 9);
  EXPECT_EQ(ci.EXTRADAYS, 8);
}

// --- Long-distance window -------------------------------------------------

plat::DateTime At(uint8_t dow, uint8_t hour, uint8_t minute) {
  return plat::DateTime{1996, 6, 10, dow, hour, minute, 0, 0};
}

struct WindowCase {
  uint16_t low, high;
  bool satsun;
  uint8_t dow, hour, minute;
  bool open;
};

class WindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTable, Open) {
  const WindowCase& c = GetParam();
  rb::RBCFGREC cfg;
  cfg.LOWTIME = c.low;
  cfg.HITIME = c.high;
  cfg.SATSUN = c.satsun;
  EXPECT_EQ(LdWindowOpen(cfg, At(c.dow, c.hour, c.minute)), c.open);
}

constexpr uint8_t kMon = 1, kSat = 6, kSun = 0;

INSTANTIATE_TEST_SUITE_P(Hours, WindowTable, ::testing::Values(
    WindowCase{8, 17, false, kMon, 16, 59, true},
    WindowCase{8, 17, false, kMon, 17, 0, false},
    WindowCase{8, 17, false, kMon, 8, 0, true},
    WindowCase{8, 17, false, kMon, 7, 59, false},
    WindowCase{8, 17, true, kSun, 23, 0, true},
    WindowCase{8, 17, true, kSat, 2, 0, true},
    WindowCase{8, 17, false, kSun, 23, 0, false},
    // Across midnight: 18:00 to 05:59.
    WindowCase{18, 6, false, kMon, 18, 0, true},
    WindowCase{18, 6, false, kMon, 0, 30, true},
    WindowCase{18, 6, false, kMon, 5, 59, true},
    WindowCase{18, 6, false, kMon, 6, 0, false},
    WindowCase{18, 6, false, kMon, 12, 0, false},
    // Equal hours: never open, weekends with SATSUN aside.
    WindowCase{9, 9, false, kMon, 9, 0, false},
    WindowCase{9, 9, true, kSat, 9, 0, true},
    // Only the low byte counts; hours above 23 are taken modulo 24.
    WindowCase{0x0108, 0x0211, false, kMon, 16, 0, true},
    WindowCase{32, 17, false, kMon, 8, 0, true},
    WindowCase{32, 17, false, kMon, 7, 0, false},
    WindowCase{255, 255, false, kMon, 7, 0, false}));

}  // namespace
}  // namespace rbtest
