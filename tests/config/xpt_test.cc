// The RBCFG.XPT text: renderings against the documented examples, golden
// files of DUMPCFG's export, and reading texts back.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_samples.h"
#include "cfgexport/xpt_format.h"
#include "common/config_convert.h"

namespace {

// Checks the export text in both directions: records are rendered to lines or to one text under
// the kRbedit or kRbcfg key set, and texts are read back with xpt::ImportText. A record of the
// previous layout is first converted by rb::FromOldLayout, so both layouts go through the same
// renderer. The export tests look at single lines through LineOf and at whole texts through the
// golden files. The import tests send a record out and back and compare fields or encoded bytes.
// Texts that must fail are checked for the line number, the message and a record left as it was.
std::vector<std::string> OldExport(const rb::RBCFGREC1& old) {
  return xpt::ExportLines(rb::FromOldLayout(old), xpt::KeySet::kRbedit);
}

// Binary mode keeps the line ends as they are stored. A file that cannot be opened gives an empty
// string, so a wrong path shows up as a failed comparison in the caller and not as an error here.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(RB_SOURCE_DIR) + "/tests/config/golden/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Line index of a key in the export (first line whose text starts with it).
std::string LineOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines) {
    // A match at position 0 is a prefix test. The added blank stops a key from matching a longer
    // key that begins with it; even a 16-character key such as VALID_PREFIX_003 has a blank before
    // its colon.
    if (l.rfind(key + " ", 0) == 0) return l;
  }
  // A key that is not found comes back as a marker naming it, so the caller's comparison fails
  // with a readable message.
  return "<missing " + key + ">";
}

TEST(XptExport, DocumentedExamples) {
  const auto lines = OldExport(rbtest::PopulatedOldCfg());
  ASSERT_EQ(lines.size(), 297u);
  EXPECT_EQ(lines[0], "RBEDIT EXPORT FILE");
  EXPECT_EQ(lines[296], "SCREEN_WAIT      : 07");
  EXPECT_EQ(LineOf(lines, "VALID_PREFIX_003"), "VALID_PREFIX_003 : 555 : 559 : Y");
  // Numbers are right-aligned to three places, so -5 gets one blank in front; 1000 is wider and is
  // written whole, not cut.
  EXPECT_EQ(LineOf(lines, "VALID_PREFIX_002"), "VALID_PREFIX_002 :  -5 : 1000 : N");
  EXPECT_EQ(LineOf(lines, "BAD_AREA_01"), "BAD_AREA_01      :   0 :   0");
  EXPECT_EQ(LineOf(lines, "SEC_LEVEL_01"),
            "SEC_LEVEL_01     :        NEW :       USER :       USER : 060 : 030 : 000");
  EXPECT_EQ(LineOf(lines, "SEC_LEVEL_02"),
            "SEC_LEVEL_02     :      GUEST :     MEMBER :     MEMBER : 005 : 365 : 000");
  // A ten-character name fills its column exactly, while X gets nine blanks in front. An empty
  // TIMELEFT becomes "000" in this key set, which the import test below has to allow for.
  EXPECT_EQ(LineOf(lines, "SEC_LEVEL_03"),
            "SEC_LEVEL_03     : LONGNAME10 :          X :          X : 000 : 1000 : 000");
  EXPECT_EQ(LineOf(lines, "LOCAL_AREA_03"), "LOCAL_AREA_03    :   7 : N");
  EXPECT_EQ(LineOf(lines, "LOW_LD_TIME"), "LOW_LD_TIME      : 0018");
  EXPECT_EQ(LineOf(lines, "HI_LD_TIME"), "HI_LD_TIME       : 0006");
  EXPECT_EQ(LineOf(lines, "BBS_PATH"), "BBS_PATH         : C:\\WC30\\NODE1\\");
  EXPECT_EQ(LineOf(lines, "NET_TYPE"), "NET_TYPE         : NONET");
  EXPECT_EQ(LineOf(lines, "PROT_TYPE"), "PROT_TYPE        : PARTIAL");
}

TEST(XptExport, AllZeroRecord) {
  const auto lines = OldExport(rb::RBCFGREC1{});
  ASSERT_EQ(lines.size(), 297u);
  EXPECT_EQ(LineOf(lines, "VALID_PREFIX_200"), "VALID_PREFIX_200 :   0 :   0 : N");
  EXPECT_EQ(LineOf(lines, "RE_VAR_LEVEL_10"),
            "RE_VAR_LEVEL_10  :            :            :            : 000 : 000 : 000");
  EXPECT_EQ(LineOf(lines, "LOCAL_AREA_11"), "LOCAL_AREA_11    :     : N");
  // An empty value still leaves the blank after the colon, so a trailing blank is part of the
  // expected line.
  EXPECT_EQ(LineOf(lines, "BOARD_NAME"), "BOARD_NAME       : ");
  EXPECT_EQ(LineOf(lines, "PROT_TYPE"), "PROT_TYPE        : NONE");
  EXPECT_EQ(LineOf(lines, "NET_TYPE"), "NET_TYPE         : MSNET");
  EXPECT_EQ(LineOf(lines, "BBS_TYPE"), "BBS_TYPE         : PROBOAR");
  EXPECT_EQ(LineOf(lines, "LOW_LD_TIME"), "LOW_LD_TIME      : 0000");
}

// An enumeration value without a name is written as its decimal number. Import takes numbers too
// (NET_TYPE : 4 below), so such a record can still make the round trip.
TEST(XptExport, OutOfRangeEnumerationsAsNumbers) {
  rb::RBCFGREC1 o;
  o.PROTTYPE = static_cast<rb::PTYPE>(3);
  o.NETWORK = static_cast<rb::NETTYPE>(200);
  o.BOARDTYPE = static_cast<rb::BBSTYPE>(255);
  const auto lines = OldExport(o);
  EXPECT_EQ(LineOf(lines, "PROT_TYPE"), "PROT_TYPE        : 3");
  EXPECT_EQ(LineOf(lines, "NET_TYPE"), "NET_TYPE         : 200");
  EXPECT_EQ(LineOf(lines, "BBS_TYPE"), "BBS_TYPE         : 255");
}

// Comparing whole texts also covers line ends, line order and the rows that the single-line tests
// do not look at.
TEST(XptExport, MatchesGoldenFiles) {
  EXPECT_EQ(xpt::ExportText(rb::FromOldLayout(rbtest::PopulatedOldCfg()), xpt::KeySet::kRbedit),
            Golden("populated.xpt"));
  EXPECT_EQ(xpt::ExportText(rb::FromOldLayout(rb::RBCFGREC1{}), xpt::KeySet::kRbedit),
            Golden("zero.xpt"));
}

TEST(XptExport, RbcfgKeysCarryRealValues) {
  const auto lines = xpt::ExportLines(rbtest::VariedCfg(), xpt::KeySet::kRbcfg);
  ASSERT_EQ(lines.size(), 297u + 6u);
  EXPECT_EQ(LineOf(lines, "SEC_LEVEL_10"),
            "SEC_LEVEL_10     :       OLD9 :      NEW 9 :     LDNEW9 : 019 : 039 : 1009");
  EXPECT_EQ(LineOf(lines, "LOCAL_RETRIES"), "LOCAL_RETRIES    : 123");
  EXPECT_EQ(LineOf(lines, "ADD_PHONE"), "ADD_PHONE        : Y");
  // Where the RBEDIT renderings lose a value, rbcfg writes it as it is.
  EXPECT_EQ(LineOf(lines, "RB_SCR_PATH"), "RB_SCR_PATH      : /srv/bbs/screens/");
  // With kRbcfg, TIMELEFT is right-aligned with blanks and not filled with zeros: 5 shows as "
  // 5", and the empty one in RE_VAR_LEVEL_05 stays blank. The numbers after it keep their zeros
  // (033), and 1003 and 65531 run past three places.
  EXPECT_EQ(LineOf(lines, "SEC_LEVEL_04"),
            "SEC_LEVEL_04     :       OLD3 :      NEW 3 :     LDNEW3 :   5 : 033 : 1003");
  EXPECT_EQ(LineOf(lines, "RE_VAR_LEVEL_05"),
            "RE_VAR_LEVEL_05  :       REV4 :     AGAIN4 : LDAGAIN4XX :     : 65531 : 004");
  // The six lines that kRbcfg adds follow the 297 shared ones, at indexes 297 to 302. The first is
  // empty and DAYS_TO_MEMO is the last, 297 + 6 - 1 = 302.
  EXPECT_EQ(lines[297], "");
  EXPECT_EQ(lines[298], "REQ_UP_LEVEL     : NEWBIE");
  EXPECT_EQ(lines[300], "SEND_ATZ         : Y");
  EXPECT_EQ(lines[302], "DAYS_TO_MEMO     : -12345");
}

TEST(XptImport, RoundTripKeepsEveryFieldByte) {
  // The varied record, and an empty one: its unused level rows have empty
  // TIMELEFT values, which must not come back as "000".
  for (const rb::RBCFGREC& want : {rbtest::VariedCfg(), rb::RBCFGREC{}}) {
    rb::RBCFGREC got;
    xpt::ImportError err;
    ASSERT_TRUE(xpt::ImportText(xpt::ExportText(want, xpt::KeySet::kRbcfg), &got, &err))
        << err.line << ": " << err.message;
    // Encoded bytes are compared, which includes RESERVED and BLANK. The text does not carry those
    // two, so they match just as long as the record holds the values import gives them.
    EXPECT_EQ(got.encode(), want.encode());
  }
}

// rbcfg's export of a record, read back.
rb::RBCFGREC ReadBack(const rb::RBCFGREC& cfg) {
  rb::RBCFGREC got;
  xpt::ImportError err;
  const std::string text = xpt::ExportText(cfg, xpt::KeySet::kRbcfg);
  // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void. After
  // a failed import the caller still gets a record, and its own comparison then adds the case's
  // trace.
  EXPECT_TRUE(xpt::ImportText(text, &got, &err)) << err.line << ": " << err.message;
  return got;
}

// Texts that the plain renderings would not give back: a ":" or " : " in a
// row value, blanks at a row value's ends, a leading quote, line ends and
// Ctrl-Z inside a value, carets.
TEST(XptImport, ValuesThePlainTextCannotCarryRoundTrip) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change)(rb::RBCFGREC&);
  };
  const Case cases[] = {
      {"area code \": \"", [](rb::RBCFGREC& c) { c.AREACODE[1].ACODE = ": "; }},
      {"area code \"9:9\"", [](rb::RBCFGREC& c) { c.AREACODE[0].ACODE = "9:9"; }},
      {"level name with \" : \"", [](rb::RBCFGREC& c) { c.SECLEV[0].NEWLEVSTR = "A : B"; }},
      {"level name \" :\"", [](rb::RBCFGREC& c) { c.REVALLEV[9].OLDLEVSTR = " :"; }},
      {"level name with blanks at both ends", [](rb::RBCFGREC& c) { c.SECLEV[3].LDNEWLEVSTR = "  X  "; }},
      {"TIMELEFT \" 5\"", [](rb::RBCFGREC& c) { c.SECLEV[2].TIMELEFT = " 5"; }},
      {"level name in quotes", [](rb::RBCFGREC& c) { c.SECLEV[4].OLDLEVSTR = "\"Q\""; }},
      {"board name in quotes", [](rb::RBCFGREC& c) { c.BOARDNAME = "\"THE\" BBS"; }},
      {"board name with a line feed", [](rb::RBCFGREC& c) { c.BOARDNAME = "A\nB"; }},
      {"dial string with CR and Ctrl-Z", [](rb::RBCFGREC& c) { c.INITSTRING = "AT\r\x1A^Z"; }},
      {"path with a trailing CR", [](rb::RBCFGREC& c) { c.DATPATH = "C:\\RB\\\r"; }},
      {"quoted text with carets", [](rb::RBCFGREC& c) { c.UPGRADELEVEL = " \"^^\""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each change is made to a fresh varied record, so a value that upset the splitting of a row
    // would also show in the filled fields next to it.
    rb::RBCFGREC want = rbtest::VariedCfg();
    c.change(want);
    EXPECT_EQ(ReadBack(want), want);
  }
  // The text that import takes as written: the area code is ": ".
  rb::RBCFGREC got;
  xpt::ImportError err;
  // After the key's colon the text goes on as ":  : Y". The separator " : " begins at its third
  // character, so the colon and blank before it are the area code.
  ASSERT_TRUE(xpt::ImportText("LOCAL_AREA_02    ::  : Y\r\n", &got, &err)) << err.message;
  EXPECT_EQ(got.AREACODE[1].ACODE, ": ");
  EXPECT_EQ(ReadBack(got), got);
}

// Random records, of the current layout and converted from the previous one
// (what DUMPCFG reads), through rbcfg's export and import: every field comes
// back.  The bytes the text does not carry keep import's defaults.
TEST(XptImport, RandomRecordsRoundTrip) {
  // The fixed seed gives the same records on every run with one standard library, so a failing
  // record number can be looked up again. The distribution is over int because the standard does
  // not allow it for 8-bit types.
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int> byte(0, 255);
  const rb::RBCFGREC defaults = rb::DefaultCfg();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    rb::CfgBytes cur;
    for (uint8_t& b : cur) b = static_cast<uint8_t>(byte(rng));
    rb::CfgBytes1 old;
    for (uint8_t& b : old) b = static_cast<uint8_t>(byte(rng));
    // Random bytes reach enumeration values without a name and strings with control characters.
    // The loop variable is a copy, since the list's elements are const and RESERVED and BLANK are
    // overwritten below.
    for (rb::RBCFGREC want : {rb::RBCFGREC::decode(cur), rb::FromOldLayout(rb::RBCFGREC1::decode(old))}) {
      want.RESERVED = defaults.RESERVED;
      want.BLANK = defaults.BLANK;
      const rb::RBCFGREC got = ReadBack(want);
      ASSERT_EQ(got.encode(), want.encode());
    }
  }
}

TEST(XptImport, DumpcfgTextCarriesAnOldConfigurationOver) {
  const rb::RBCFGREC1 old = rbtest::PopulatedOldCfg();
  rb::RBCFGREC got;
  xpt::ImportError err;
  ASSERT_TRUE(xpt::ImportText(Golden("populated.xpt"), &got, &err)) << err.line << err.message;
  rb::RBCFGREC again;  // the same text as a DOS editor saves it, Ctrl-Z at the end
  ASSERT_TRUE(xpt::ImportText(Golden("populated.xpt") + "\x1A", &again, &err))
      << err.line << err.message;
  EXPECT_EQ(again, got);
  rb::RBCFGREC want = rb::FromOldLayout(old);
  // What the RBEDIT text does not carry: upper-cased paths, padded
  // TIMELEFT values, and the three fields it has no key for.
  want.CATPATH = "C:\\WC30\\NODE1\\";
  want.USERPATH = "C:\\WC30\\";
  want.DATPATH = "C:\\RB\\DATA\\";
  want.SCRPATH = "C:\\RB\\SCREENS\\";
  for (auto* rows : {&want.SECLEV, &want.REVALLEV}) {
    // Fills up to three places: an empty value gets three zeros, a single digit two. The value
    // must not be longer than three characters, or the unsigned subtraction wraps round to a huge
    // count.
    for (rb::SECLEVREC& r : *rows) r.TIMELEFT = std::string(3 - r.TIMELEFT.size(), '0') + r.TIMELEFT;
  }
  EXPECT_EQ(want.SECLEV[1].TIMELEFT, "005");
  EXPECT_EQ(want.SECLEV[2].TIMELEFT, "000");
  want.REQUPLEV.clear();
  want.SENDATZ = false;
  want.DAYSTOMEMO = 0;
  EXPECT_EQ(got, want);
}

TEST(XptImport, MissingKeysTakeDefaultsAndLfLinesWork) {
  rb::RBCFGREC got;
  xpt::ImportError err;
  // The text has no heading line and mixes lower-case keys and values, a number for an
  // enumeration, and an empty value with no blank after its colon.
  ASSERT_TRUE(xpt::ImportText("board_name : Tiny\nBBS_TYPE : wc2x\nLOCAL_AREA_01 : 316 : N\n"
                              "NET_TYPE : 4\nDIAL_STRING :\n",
                              &got, &err))
      << err.line << err.message;
  EXPECT_EQ(got.BOARDNAME, "Tiny");
  EXPECT_EQ(got.BOARDTYPE, rb::BBSTYPE::WC2X);
  EXPECT_EQ(got.AREACODE[0].ACODE, "316");
  EXPECT_EQ(got.NETWORK, rb::NETTYPE::NOV);
  // From here on the fields have no key in the text, so their values are import's defaults.
  EXPECT_EQ(got.LD_RETRIES, 3);
  EXPECT_EQ(got.LOCAL_RETRIES, 3);
  EXPECT_EQ(got.DIAL_WAIT, 45);
  EXPECT_EQ(got.SCREEN_WAIT, 7);
  EXPECT_FALSE(got.VERIFY_MSG);
  EXPECT_TRUE(got.REQUPLEV.empty());
}

// The board type in either spelling: the export's seven letters and the
// board's full name; written back always as the export writes it.
TEST(XptImport, ProBoardInBothSpellings) {
  for (const char* spelling : {"PROBOAR", "PROBOARD", "proboard"}) {
    SCOPED_TRACE(spelling);
    rb::RBCFGREC got;
    // The field starts at another value, so finding PROBOARD afterwards shows that import wrote
    // it.
    got.BOARDTYPE = rb::BBSTYPE::WC3X;
    xpt::ImportError err;
    ASSERT_TRUE(xpt::ImportText(std::string("BBS_TYPE : ") + spelling + "\n", &got, &err))
        << err.message;
    EXPECT_EQ(got.BOARDTYPE, rb::BBSTYPE::PROBOARD);
    EXPECT_EQ(LineOf(xpt::ExportLines(got, xpt::KeySet::kRbedit), "BBS_TYPE"),
              "BBS_TYPE         : PROBOAR");
  }
}

struct BadText {
  const char* text;
  int line;
  const char* message;  // part of the message
};

TEST(XptImport, BadTextNamesTheLineAndChangesNothing) {
  // Several cases sit just past a limit: 65536 is one above an unsigned 16-bit number, -32769 one
  // below a signed one, ELEVENCHARS has eleven characters, and prefix row 201 follows the last
  // row, 200. A repeated key is reported at its second line.
  const BadText cases[] = {
      {"RBEDIT EXPORT FILE\r\n\r\nNO_SUCH_KEY : 1\r\n", 3, "unknown key"},
      {"LOW_LD_TIME : 12x\n", 1, "bad number"},
      {"LOW_LD_TIME : 65536\n", 1, "bad number"},
      {"VALID_PREFIX_001 : -32769 : 0 : N\n", 1, "bad number"},
      {"\nUP_LEVEL : ELEVENCHARS\n", 2, "too long"},
      {"LOCAL_AREA_01 : 3161 : N\n", 1, "too long"},
      {"BAD_AREA_01 : 1 : 2 : 3\n", 1, "expected 2 values, found 3"},
      {"SEC_LEVEL_01 : A : B\n", 1, "expected 6 values"},
      {"VALID_PREFIX_201 : 0 : 0 : N\n", 1, "row number out of range"},
      {"LOCAL_AREA_00 : 316 : N\n", 1, "row number out of range"},
      {"SAT_SUN : maybe\n", 1, "Y or N"},
      {"BBS_TYPE : RA\n", 1, "unknown value"},
      {"CTS_RTS : Y\nCTS_RTS : N\n", 2, "twice"},
      {"JUST SOME WORDS\n", 1, "expected KEY : value"},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.text);
    rb::RBCFGREC cfg;
    // None of the texts has a BOARD_NAME, so losing this value would mean that import had filled
    // the record with defaults before it met the error.
    cfg.BOARDNAME = "untouched";
    xpt::ImportError err;
    EXPECT_FALSE(xpt::ImportText(c.text, &cfg, &err));
    EXPECT_EQ(err.line, c.line);
    EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    EXPECT_EQ(cfg.BOARDNAME, "untouched");
  }
}

}  // namespace
