// The byte layout of RBCFG.DAT: the field tables against the documented
// offsets and sizes, and decode/encode against hand-placed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "cfg_samples.h"
#include "common/config.h"
#include "common/config_layout.h"

namespace {

// Checks the record layout from two sides. ExpectLayout compares the code's field tables with the
// hand-typed lists of Expect entries, where the current and previous layouts share their first
// 1906 bytes and differ in the tail. The codec tests then place or read bytes at literal offsets,
// so an error made alike in decode and encode still shows, and finish with round trips of whole
// records. A change to the layout has to be made in these lists and in the literal offsets too.
struct Expect {
  const char* name;
  uint16_t offset;
  uint16_t size;
};

// Typed in from the record documentation, independent of the code's tables.
const std::vector<Expect> kCommon = {
    {"VALIDPREFIXES", 0, 800}, {"TOLLCALL", 800, 200},     {"INVALIDAREA", 1000, 40},
    {"BOARDNAME", 1040, 41},   {"INITSTRING", 1081, 41},   {"CATPATH", 1122, 81},
    {"USERPATH", 1203, 81},    {"AREACODE", 1284, 55},     {"UPGRADELEVEL", 1339, 11},
    {"LDLEVEL", 1350, 11},     {"PROTTYPE", 1361, 1},      {"RESERVED", 1362, 8},
    {"SATSUN", 1370, 1},       {"DISCONNECT", 1371, 1},    {"LONGDIST", 1372, 1},
    {"LOWTIME", 1373, 2},      {"HITIME", 1375, 2},        {"NETWORK", 1377, 1},
    {"DATPATH", 1378, 256},    {"DAYSTOMEMO", 1634, 2},    {"SCRPATH", 1636, 256},
    {"BOARDTYPE", 1892, 1},    {"CTS", 1893, 1},           {"SENDATZ", 1894, 1},
    {"REQUPLEV", 1895, 11},
};
// Each level table is ten rows of 41 bytes, so SECLEV ends at 1906 + 410 = 2316, where SUPPORTZONE
// starts.
const std::vector<Expect> kCurrentTail = {
    {"SECLEV", 1906, 410},      {"SUPPORTZONE", 2316, 1},   {"REVALLEV", 2317, 410},
    {"ADD_PHONE", 2727, 1},     {"GOTCHA_MSG", 2728, 1},    {"VERIFY_MSG", 2729, 1},
    {"LD_RETRIES", 2730, 2},    {"LOCAL_RETRIES", 2732, 2}, {"DIAL_WAIT", 2734, 2},
    {"SCREEN_WAIT", 2736, 2},   {"BLANK", 2738, 124},
};
// Rows are 28 bytes here, which moves SUPPORTZONE to 1906 + 280 = 2186.
const std::vector<Expect> kOldTail = {
    {"SECLEV", 1906, 280}, {"SUPPORTZONE", 2186, 1}, {"REVALLEV", 2187, 280}, {"BLANK", 2467, 128},
};

// The first list is taken by value, so appending to it leaves the shared kCommon unchanged.
std::vector<Expect> Concat(std::vector<Expect> a, const std::vector<Expect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void ExpectLayout(std::span<const rb::FieldInfo> got, const std::vector<Expect>& want,
                  std::size_t total) {
  // A differing count ends the helper here, before the loop could index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].offset, want[i].offset);
    EXPECT_EQ(got[i].size, want[i].size);
    // Each field must start where the one before it ended: VALIDPREFIXES covers 0 to 799, so
    // TOLLCALL has to start at 800.
    EXPECT_EQ(got[i].offset, at) << "gap or overlap";
    at = got[i].offset + got[i].size;
  }
  // The end of the last field must be the record size, which catches bytes left over at the tail.
  EXPECT_EQ(at, total);
}

TEST(CfgLayout, FieldsAtTheirOffsets) {
  ExpectLayout(rb::CfgRecLayout(), Concat(kCommon, kCurrentTail), 2862);
  ExpectLayout(rb::CfgRec1Layout(), Concat(kCommon, kOldTail), 2595);
  ExpectLayout(rb::SecLevLayout(),
               {{"OLDLEVSTR", 0, 11}, {"NEWLEVSTR", 11, 11}, {"LDNEWLEVSTR", 22, 11},
                {"TIMELEFT", 33, 4}, {"EXPIREDATE", 37, 2}, {"EXTRADAYS", 39, 2}},
               41);
  // The older row lacks LDNEWLEVSTR (11 bytes) and EXTRADAYS (2), which accounts for 41 - 13 = 28.
  ExpectLayout(rb::SecLev1Layout(),
               {{"OLDLEVSTR", 0, 11}, {"NEWLEVSTR", 11, 11}, {"TIMELEFT", 22, 4},
                {"EXPIREDATE", 26, 2}},
               28);
  ExpectLayout(rb::ACodeLayout(), {{"ACODE", 0, 4}, {"METRO", 4, 1}}, 5);
  ExpectLayout(rb::RangeLayout(), {{"LOW", 0, 2}, {"HIGH", 2, 2}}, 4);
  EXPECT_EQ(rb::kCfgRecSize, 2862u);
  EXPECT_EQ(rb::kCfgRec1Size, 2595u);
}

// Bytes placed by hand at documented offsets come out in the right fields.
TEST(CfgCodec, DecodesHandPlacedBytes) {
  rb::CfgBytes b{};
  // Rows are four bytes, so row 3 starts at 8. Words are stored low byte first: 2Bh 02h is 022Bh,
  // or 555.
  b[4 * 2 + 0] = 0x2B; b[4 * 2 + 1] = 0x02;   // VALIDPREFIXES row 3 low = 555
  b[4 * 2 + 2] = 0xFB; b[4 * 2 + 3] = 0xFF;   // row 3 high = -5
  b[800 + 2] = 7;                              // TOLLCALL row 3: any non-zero is true
  // The first byte is the length. With a length of 3, the Z lies beyond the text and must not be
  // decoded.
  b[1040] = 3; b[1041] = 'A'; b[1042] = 'B'; b[1043] = 'C'; b[1044] = 'Z';  // BOARDNAME
  // Row 2 starts at 1284 + 5 = 1289 with its length, followed by the digits at 1290 to 1292 and
  // METRO at 1293.
  b[1284 + 5 * 1] = 3; b[1285 + 5] = '9'; b[1286 + 5] = '1'; b[1287 + 5] = '3';
  b[1284 + 5 * 1 + 4] = 1;                     // AREACODE row 2 METRO
  b[1361] = 2;                                 // PROTTYPE FULL
  b[1362] = 0xAA; b[1369] = 0x55;              // reserved bytes
  b[1373] = 18;                                // LOWTIME
  b[1377] = 9;                                 // NETWORK out of range
  b[1634] = 0xFE; b[1635] = 0xFF;              // DAYSTOMEMO -2
  b[1892] = 1;                                 // BOARDTYPE WC2X
  // Row 10 starts at 1906 + 369 = 2275, and LDNEWLEVSTR lies 22 bytes into it.
  b[1906 + 41 * 9 + 22] = 2; b[1906 + 41 * 9 + 23] = 'L'; b[1906 + 41 * 9 + 24] = 'D';
  b[1906 + 41 * 9 + 39] = 0x34; b[1906 + 41 * 9 + 40] = 0x12;  // SECLEV row 10 EXTRADAYS
  b[2316] = 1;                                 // SUPPORTZONE
  b[2736] = 7;                                 // SCREEN_WAIT
  b[2861] = 0x99;                              // last BLANK byte

  const rb::RBCFGREC c = rb::RBCFGREC::decode(b);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(c.VALIDPREFIXES[2], (rb::RANGEREC{555, -5}));
  EXPECT_TRUE(c.TOLLCALL[2]);
  EXPECT_FALSE(c.TOLLCALL[1]);
  EXPECT_EQ(c.BOARDNAME, "ABC");
  EXPECT_EQ(c.AREACODE[1], (rb::ACODEREC{"913", true}));
  EXPECT_EQ(c.PROTTYPE, rb::PTYPE::FULL);
  EXPECT_EQ(c.LOWTIME, 18);
  // Decoding keeps an enumeration value that has no name, and encoding writes the same 9 back
  // below.
  EXPECT_EQ(static_cast<int>(c.NETWORK), 9);
  EXPECT_EQ(c.DAYSTOMEMO, -2);
  EXPECT_EQ(c.BOARDTYPE, rb::BBSTYPE::WC2X);
  EXPECT_EQ(c.SECLEV[9].LDNEWLEVSTR, "LD");
  EXPECT_EQ(c.SECLEV[9].EXTRADAYS, 0x1234);
  EXPECT_TRUE(c.SUPPORTZONE);
  EXPECT_EQ(c.SCREEN_WAIT, 7);

  // Re-encoding keeps the uninterpreted bytes, normalises Booleans to 1 and
  // clears the unused tail of strings.
  const rb::CfgBytes again = c.encode();
  EXPECT_EQ(again[1362], 0xAA);
  EXPECT_EQ(again[1369], 0x55);
  EXPECT_EQ(again[2861], 0x99);
  EXPECT_EQ(again[1377], 9);
  EXPECT_EQ(again[800 + 2], 1);
  EXPECT_EQ(again[1044], 0);
}

TEST(CfgCodec, LengthByteAboveMaximumIsClampedAndCounted) {
  rb::CfgBytes b{};
  // The fill covers all 41 bytes of BOARDNAME, including the length byte, which the next line
  // overwrites.
  std::fill(b.begin() + 1040, b.begin() + 1081, 'X');
  b[1040] = 200;                       // BOARDNAME: 40 at most
  b[1081] = 0;                         // INITSTRING empty
  b[1906 + 33] = 255;                  // SECLEV row 1 TIMELEFT: 3 at most
  // Starting at -1 shows that decode sets the count itself.
  int mended = -1;
  const rb::RBCFGREC c = rb::RBCFGREC::decode(b, &mended);
  EXPECT_EQ(c.BOARDNAME, std::string(40, 'X'));
  EXPECT_TRUE(c.INITSTRING.empty());
  EXPECT_EQ(c.SECLEV[0].TIMELEFT.size(), 3u);
  // BOARDNAME and TIMELEFT count once each; the empty INITSTRING is valid and adds nothing.
  EXPECT_EQ(mended, 2);
  EXPECT_EQ(c.encode()[1040], 40);

  rb::CfgBytes1 old{};
  old[1906 + 28 + 22] = 9;  // SECLEVREC1 row 2 TIMELEFT
  rb::RBCFGREC1::decode(old, &mended);
  // The same variable held 2 before this call, so a result of 1 shows that the count starts afresh
  // for each record.
  EXPECT_EQ(mended, 1);
}

TEST(CfgCodec, RoundTripsVariedRecords) {
  rb::RBCFGREC c = rbtest::VariedCfg();
  // VariedCfg leaves RESERVED and BLANK at zero, where losing them would go unnoticed; the rising
  // values make a dropped or shifted byte show.
  std::iota(c.RESERVED.begin(), c.RESERVED.end(), uint8_t{0xF0});
  std::iota(c.BLANK.begin(), c.BLANK.end(), uint8_t{1});
  EXPECT_EQ(rb::RBCFGREC::decode(c.encode()), c);

  rb::RBCFGREC1 o;
  o.BOARDNAME = "Old Board";
  o.SECLEV[4] = {"A", "B", "5", 17};
  // These strings are at their full lengths of 10 and 3 characters, and 65535 fills both bytes of
  // EXPIREDATE.
  o.REVALLEV[9] = {"OLDLEVSTR9", "NEWLEVSTR9", "999", 65535};
  o.SUPPORTZONE = true;
  o.BLANK[127] = 0x42;
  const rb::CfgBytes1 bytes = o.encode();
  EXPECT_EQ(bytes[2186], 1);        // SUPPORTZONE
  // Row 5 starts at 1906 + 112 = 2018; its NEWLEVSTR begins 11 bytes on with the length 1, then
  // the B.
  EXPECT_EQ(bytes[1906 + 4 * 28 + 11], 1);
  EXPECT_EQ(bytes[1906 + 4 * 28 + 12], 'B');
  // This is the low byte of EXPIREDATE in the last REVALLEV row, at 2187 + 252 + 26 = 2465, just
  // before BLANK.
  EXPECT_EQ(bytes[2187 + 9 * 28 + 26], 0xFF);
  EXPECT_EQ(bytes[2594], 0x42);
  EXPECT_EQ(rb::RBCFGREC1::decode(bytes), o);
}

}  // namespace
