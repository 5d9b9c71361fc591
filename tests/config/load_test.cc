// Loading RBCFG.DAT: each program's rules for a missing, short, exact and
// longer file, and RBUSER's RBDATA.DAT check.
#include <gtest/gtest.h>

#include <filesystem>

#include "cfg_samples.h"
#include "common/config_load.h"
#include "temp_dir.h"

namespace {

using rbtest::AsString;

class CfgLoad : public rbtest::TempDirTest {
 protected:
  static std::string CurrentBytes(const std::string& datpath = "") {
    rb::RBCFGREC c = rbtest::VariedCfg();
    c.DATPATH = datpath;
    return AsString(c.encode());
  }
};

TEST_F(CfgLoad, DoorRules) {
  rb::RBCFGREC cfg;
  EXPECT_EQ(rb::LoadCfgForDoor(&cfg).outcome, rb::DoorCfgOutcome::kMissing);

  WriteFile("RBCFG.DAT", AsString(rb::RBCFGREC1{}.encode()));  // the previous layout
  rb::DoorCfgResult r = rb::LoadCfgForDoor(&cfg);
  EXPECT_EQ(r.outcome, rb::DoorCfgOutcome::kReadFailed);
  EXPECT_EQ(r.error, 100);
  EXPECT_EQ(rb::DoorCfgErrorScreen(r.error), "ERROR Opening RBCFG.DAT. ERROR = 100");

  // A longer file: only the first record counts.  The name matches in any case.
  std::filesystem::remove("RBCFG.DAT");
  WriteFile("rbcfg.dat", CurrentBytes() + std::string(500, '\xEE'));
  r = rb::LoadCfgForDoor(&cfg);
  EXPECT_EQ(r.outcome, rb::DoorCfgOutcome::kLoaded);
  EXPECT_EQ(AsString(cfg.encode()), CurrentBytes());
}

TEST_F(CfgLoad, UserRulesAndTheRbdataCheck) {
  rb::RBCFGREC cfg;
  EXPECT_EQ(rb::LoadCfgForUser(&cfg).outcome, rb::UserCfgOutcome::kMissing);

  WriteFile("RBCFG.DAT", CurrentBytes().substr(0, 2861));
  rb::UserCfgResult r = rb::LoadCfgForUser(&cfg);
  EXPECT_EQ(r.outcome, rb::UserCfgOutcome::kReadFailed);
  EXPECT_EQ(r.error, 100);

  std::filesystem::create_directory("data");
  WriteFile("data/RBDATA.DAT", "x");
  WriteFile("RBCFG.DAT", CurrentBytes("DATA\\"));
  EXPECT_EQ(rb::LoadCfgForUser(&cfg).outcome, rb::UserCfgOutcome::kLoaded);

  // Without the backslash the name runs on: "DATARBDATA.DAT".
  WriteFile("RBCFG.DAT", CurrentBytes("DATA"));
  EXPECT_EQ(rb::LoadCfgForUser(&cfg).outcome, rb::UserCfgOutcome::kNoRbdata);
  EXPECT_EQ(rb::UserNoRbdataScreen(cfg.DATPATH), "Unable to find DATARBDATA.DAT ");
  WriteFile("DATARBDATA.DAT", "x");
  EXPECT_EQ(rb::LoadCfgForUser(&cfg).outcome, rb::UserCfgOutcome::kLoaded);
}

TEST_F(CfgLoad, DumpcfgRules) {
  rb::RBCFGREC1 old;
  bool current = true;
  EXPECT_EQ(rb::LoadCfgForDump(&old, &current), 2);  // file not found

  WriteFile("RBCFG.DAT", std::string(2594, '\0'));
  EXPECT_EQ(rb::LoadCfgForDump(&old, &current), 100);
  EXPECT_FALSE(current);

  // A file of the current layout is recognised by its size and not decoded.
  WriteFile("RBCFG.DAT", CurrentBytes("X:\\"));
  old.DATPATH = "untouched";
  EXPECT_EQ(rb::LoadCfgForDump(&old, &current), 0);
  EXPECT_TRUE(current);
  EXPECT_EQ(old.DATPATH, "untouched");

  // A longer file of the previous layout is read as before.
  WriteFile("RBCFG.DAT", std::string(2600, '\0'));
  EXPECT_EQ(rb::LoadCfgForDump(&old, &current), 0);
  EXPECT_FALSE(current);
}

}  // namespace
