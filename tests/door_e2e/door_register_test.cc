// Runs that meet the register of verified numbers: the gotcha path on both
// checks and the reverification of a caller whose number is stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "tests/door_e2e/door_run.h"
#include "tests/rbdata_store.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

using Lines = std::vector<std::string>;

// The number from the drop file is looked up before the intro, so the only key needed is the Enter
// that leaves the conflict screen. The log ends with the two conflict lines, without the usual
// closing line of a local run.
TEST_F(DoorRun, GotchaOnTheSameNumber) {
  WriteConfig(BaseConfig(rb::BBSTYPE::PROBOARD));
  StoreNumber("913-555-1234", "JOHN SMITH");
  WriteCallInfo("JANE DOE", "913-555-1234", "20", 0);
  ScriptSysop({{"Press Enter to return to The Test Board", "\r"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "Sorry, the phone number that you are using is in use by "));
  EXPECT_TRUE(Has(Local(), "someone else on this BBS."));
  EXPECT_FALSE(Has(Local(), "To complete  the  verification")) << "no intro after a gotcha";
  EXPECT_EQ(Log(), Plus(EntryLines("JANE DOE", "913-555-1234"),
                        {"     JANE DOE attempted to use an existing Phone number 913-555-1234",
                         "     This Phone number belongs to JOHN SMITH : 913-555-1234"}));
}

// A DATPATH longer than a DOS program's 64-character name slot (55 and 77
// characters): the door finds the number stored in that directory's RBDATA
// and writes nothing beside the directory.
class LongDatpath : public DoorRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongDatpath, IsUsedWhole) {
  const std::size_t length = GetParam();
  const std::filesystem::path parent = dir_ / ("long" + std::to_string(length));
  std::filesystem::create_directory(parent);
  // Leaves room for at least one d. The lengths are unsigned, so with a deeper parent the
  // subtraction below would wrap round to a huge count.
  ASSERT_LT(parent.string().size() + 2, length) << "temporary directory too deep";
  // The 2 stands for the two slashes. With a parent of 13 characters and a length of 55 there are
  // 40 d's: 13 + 1 + 40 + 1 = 55.
  const std::string datpath =
      parent.string() + "/" + std::string(length - parent.string().size() - 2, 'd') + "/";
  ASSERT_EQ(datpath.size(), length);
  std::filesystem::create_directory(datpath);
  // The register is built here directly through the engine, because it has to lie in the long
  // directory. The file set is closed and the cache released before Run, so the door opens the
  // files afresh.
  isam::EngineStart();
  (void)isam::ReservePageCache(0);
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::CreateFileSet(fs, datpath + rb::kRbdataName, rb::kRbdataRecLen,
                                     rb::kRbdataKeyCount, rb::RbdataKeySpecs())));
  rbtest::StoreRbdataNumber(fs, "913-555-1234", "JOHN SMITH");
  (void)isam::CloseFileSet(fs);
  isam::ReleasePageCache();

  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  cfg.DATPATH = datpath;
  WriteConfig(cfg);
  WriteCallInfo("JANE DOE", "913-555-1234", "20", 0);
  ScriptSysop({{"Press Enter to return to The Test Board", "\r"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "Sorry, the phone number that you are using is in use by "));
  // The parent may hold the long directory and nothing else; a path cut short would leave a file
  // or directory next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::exists(datpath + "RBLOG.0") ||
              std::filesystem::exists(datpath + "RBLOG.1"));
}

// 55 leaves nine of the 64 characters for a file name, while 77 exceeds them by itself.
INSTANTIATE_TEST_SUITE_P(Lengths, LongDatpath, ::testing::Values(55u, 77u));

// The caller's own number is free, but 316 is made a second local area code and the same 555-1234
// is stored under it. This second check logs its own wording and spelling, which the expected
// lines must repeat exactly.
TEST_F(DoorRun, GotchaUnderAnotherLocalAreaCode) {
  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  cfg.AREACODE[1].ACODE = "316";
  WriteConfig(cfg);
  // When present, this screen replaces the built-in conflict text, hence the check below that the
  // built-in line is missing.
  WriteFile("GOTCHA.SCR", "\x1B[1;31;40mThat number is taken.\r\n");
  StoreNumber("316-555-1234", "JOHN SMITH");
  WriteCallInfo("JANE DOE", "913-555-1234", "20", 0);
  ScriptSysop({{"Press Enter to return to The Test Board", "\r"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "Checking ... 913-555-1234"));
  EXPECT_TRUE(Has(Local(), "Checking ... 316-555-1234 Found!!"));
  EXPECT_TRUE(Has(Local(), "That number is taken.")) << "the colour caller's GOTCHA screen";
  EXPECT_FALSE(Has(Local(), "someone else on this BBS."));
  EXPECT_EQ(Log(), Plus(EntryLines("JANE DOE", "913-555-1234"),
                        {"     JANE DOE attemped to use an existing Phonenumber 913-555-1234",
                         "     this phone number belongs to JOHN SMITH : 316-555-1234"}));
}

// The level "Expired" makes this a renewal, so a stored number is accepted if the names agree
// apart from case. The new level is then RENEWED instead of VERIFIED, and the log shows the name
// as stored, in lower case.
TEST_F(DoorRun, ReverificationUnderTheSameNameInOtherCase) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC3X));
  StoreNumber("913-555-1234", "john q public");
  WriteDoorSys("JOHN Q PUBLIC", "913-555-1234", "Expired", 0);
  ScriptSysop({{"uit back to BBS : ", "Y"}, {"Press Any key to continue", "x"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "The Users new level would be : RENEWED"));
  const Lines reverify = {
      "     Phonenumber exists in Database, Processing Reverification",
      "     PHONENUMBER = 913-555-1234 NAME = john q public"};
  // Screened twice: on the drop file's number and on the confirmed one.
  EXPECT_EQ(Log(), Plus(Plus(Plus(EntryLines("JOHN Q PUBLIC", "913-555-1234"), reverify), reverify),
                        {"     Local test run, no call placed, exiting."}));
}

// The counterpart to the renewal: with level NEW even an identical name does not excuse a stored
// number.
TEST_F(DoorRun, FirstVerificationUnderTheCallersOwnNameIsStillAConflict) {
  WriteConfig(BaseConfig(rb::BBSTYPE::WC3X));
  StoreNumber("913-555-1234", "JOHN Q PUBLIC");
  WriteDoorSys("JOHN Q PUBLIC", "913-555-1234", "NEW", 0);
  ScriptSysop({{"Press Enter to return to The Test Board", "\r"}});
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(Has(Local(), "The Users new level would be"));
  // Index 2 is the first line after the two entry lines; at() throws if the log is shorter instead
  // of reading past its end.
  EXPECT_EQ(Log().at(2),
            "     JOHN Q PUBLIC attempted to use an existing Phone number 913-555-1234");
}

}  // namespace
}  // namespace rbtest
