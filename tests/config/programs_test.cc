// dumpcfg and rbcfg run as programs: exit codes, the files they write and
// leave alone, and the chain text -> RBCFG.DAT -> text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cfg_samples.h"
#include "common/config_convert.h"
#include "temp_dir.h"

namespace {

using cfgtest::AsString;

const std::string kDumpcfg = std::string(RB_BINARY_DIR) + "/cfgexport/dumpcfg";
const std::string kRbcfg = std::string(RB_BINARY_DIR) + "/tools/rbcfg/rbcfg";
const std::string kGolden = std::string(RB_SOURCE_DIR) + "/tests/config/golden/";

class Programs : public cfgtest::TempDirTest {
 protected:
  // Runs a command in the scratch directory; returns its exit code.  Its
  // standard output and error land in out.txt and err.txt.
  static int Run(const std::string& cmd) {
    const int st = std::system((cmd + " >out.txt 2>err.txt </dev/null").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(Programs, DumpcfgExportsThePreviousLayout) {
  WriteFile("RBCFG.DAT", AsString(cfgtest::PopulatedOldCfg().encode()));
  WriteFile("rbcfg.xpt", std::string(20000, 'z'));  // replaced whole
  EXPECT_EQ(Run(kDumpcfg + " ignored args"), 0);
  EXPECT_EQ(ReadFile("out.txt"), "Creating RBCFG.XPT\n");
  EXPECT_EQ(ReadFile("rbcfg.xpt"), ReadFile(kGolden + "populated.xpt"));

  WriteFile("RBCFG.DAT", std::string(2595, '\0'));
  EXPECT_EQ(Run(kDumpcfg), 0);
  EXPECT_EQ(ReadFile("rbcfg.xpt"), ReadFile(kGolden + "zero.xpt"));
}

TEST_F(Programs, DumpcfgFailuresAreRunTimeErrors) {
  EXPECT_EQ(Run(kDumpcfg), 2);  // file not found
  EXPECT_FALSE(Exists("RBCFG.XPT"));
  EXPECT_NE(ReadFile("err.txt").find("Runtime error 2"), std::string::npos);

  WriteFile("RBCFG.DAT", std::string(2594, '\0'));
  EXPECT_EQ(Run(kDumpcfg), 100);  // read past the end
  EXPECT_FALSE(Exists("RBCFG.XPT"));
}

TEST_F(Programs, RbcfgTextToRecordAndBack) {
  // Varied values through export and import: every byte but RESERVED/BLANK.
  rb::RBCFGREC varied = cfgtest::VariedCfg();
  varied.RESERVED.fill(0x5A);
  varied.BLANK.fill(0xA5);
  WriteFile("IN.DAT", AsString(varied.encode()));
  ASSERT_EQ(Run(kRbcfg + " export -o varied.xpt IN.DAT"), 0);
  ASSERT_EQ(Run(kRbcfg + " import varied.xpt OUT.DAT"), 0) << ReadFile("err.txt");
  varied.RESERVED.fill(0);
  varied.BLANK.fill(0);
  EXPECT_EQ(ReadFile("OUT.DAT"), AsString(varied.encode()));
  ASSERT_EQ(Run(kRbcfg + " export OUT.DAT"), 0);
  EXPECT_EQ(ReadFile("out.txt"), ReadFile("varied.xpt"));

  // DUMPCFG's text carried over, then written in the previous layout and
  // exported again by DUMPCFG: the same text comes back.
  ASSERT_EQ(Run(kRbcfg + " import " + kGolden + "populated.xpt"), 0);
  EXPECT_EQ(ReadFile("RBCFG.DAT").size(), 2862u);
  ASSERT_EQ(Run(kRbcfg + " import --old " + kGolden + "populated.xpt RBCFG.DAT"), 0);
  EXPECT_EQ(ReadFile("RBCFG.DAT").size(), 2595u);
  ASSERT_EQ(Run(kDumpcfg), 0);
  EXPECT_EQ(ReadFile("RBCFG.XPT"), ReadFile(kGolden + "populated.xpt"));
}

TEST_F(Programs, RbcfgBadTextWritesNothing) {
  WriteFile("bad.xpt", "RBEDIT EXPORT FILE\r\n\r\nBOARD_NAME : ok\r\nDIAL_WAIT : soon\r\n");
  EXPECT_EQ(Run(kRbcfg + " import bad.xpt"), 2);
  EXPECT_FALSE(Exists("RBCFG.DAT"));
  EXPECT_NE(ReadFile("err.txt").find("bad.xpt:4: DIAL_WAIT: bad number"), std::string::npos)
      << ReadFile("err.txt");

  WriteFile("RBCFG.DAT", "keep me");
  EXPECT_EQ(Run(kRbcfg + " import bad.xpt RBCFG.DAT"), 2);
  EXPECT_EQ(ReadFile("RBCFG.DAT"), "keep me");

  EXPECT_EQ(Run(kRbcfg + " frobnicate"), 2);
  EXPECT_EQ(Run(kRbcfg + " import missing.xpt"), 2);  // file not found: run-time error 2
  EXPECT_NE(ReadFile("err.txt").find("Runtime error 2"), std::string::npos);
}

}  // namespace
