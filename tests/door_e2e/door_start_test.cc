// The door's start-up on files a sysop did not mean: a missing, random or
// damaged RBCFG.DAT, and an empty or cut-off drop file.  Each ends the run
// with its line on the screen and in the log, and nothing else is written.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/config.h"
#include "tests/door_e2e/door_run.h"

namespace rbtest {
namespace {

using Lines = std::vector<std::string>;

// The names in the node directory.
std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

TEST_F(DoorRun, MissingConfigurationSaysHowToMakeOne) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "Unable to open RBCFG.DAT, please run RBEDIT to create.\n"
                           "To make RBCFG.DAT here from its text: rbcfg import RBCFG.XPT"))
      << Local();
}

// A record of random bytes is refused before any of its paths is used:
// nothing but RBLOG.0 appears in the node directory.
TEST_F(DoorRun, RandomConfigurationIsRefusedNamingTheField) {
  std::mt19937 rng(23);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes(rb::kCfgRecSize, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    WriteFile("RBCFG.DAT", bytes);
    const std::set<std::string> before = Names(dir_);
    screen_.transcript.clear();
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(Has(Local(), "RBCFG.DAT: ")) << Local();
    EXPECT_TRUE(Has(Local(), "To make RBCFG.DAT here from its text: rbcfg import RBCFG.XPT"));
    EXPECT_FALSE(Has(Local(), "Unable to find")) << Local();
    std::set<std::string> after = Names(dir_);
    after.erase("RBLOG.0");
    EXPECT_EQ(after, before);
    const Lines log = FileLines(dir_ / "RBLOG.0");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("     RBCFG.DAT: ", 0), 0u) << log.back();
    std::filesystem::remove(dir_ / "RBLOG.0");
  }
}

TEST_F(DoorRun, WrongFieldIsNamedAsTheSysopEditsIt) {
  rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  cfg.CATPATH = "BBS\x01\\";
  WriteConfig(cfg);
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 0);
  EXPECT_EQ(Run({}), 0);
  const std::string text = "RBCFG.DAT: BBS_PATH (CATPATH): holds the control character 01h (character 4)";
  EXPECT_TRUE(Has(Local(), text)) << Local();
  EXPECT_EQ(FileLines(dir_ / "RBLOG.0"), Lines{"     " + text});
  EXPECT_EQ(Log(), Lines{}) << "the node's own log is not reached";

  cfg = BaseConfig(rb::BBSTYPE::PROBOARD);
  cfg.BOARDTYPE = static_cast<rb::BBSTYPE>(3);
  WriteConfig(cfg);
  screen_.transcript.clear();
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(Has(Local(), "BBS_TYPE (BOARDTYPE): is 3, not one of PROBOAR, WC2X, WC3X (0 to 2)"))
      << Local();
}

}  // namespace
}  // namespace rbtest
