// dumpcfg and rbcfg run as programs: exit codes, the files they write and
// leave alone, and the chain text -> RBCFG.DAT -> text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "cfg_samples.h"
#include "common/config_convert.h"
#include "temp_dir.h"
#include "tests/support/child_process.h"

namespace {

using rbtest::AsString;

const std::string kDumpcfg = std::string(RB_BINARY_DIR) + "/cfgexport/dumpcfg";
const std::string kRbcfg = std::string(RB_BINARY_DIR) + "/tools/rbcfg/rbcfg";
const std::string kGolden = std::string(RB_SOURCE_DIR) + "/tests/config/golden/";

class Programs : public rbtest::TempDirTest {
 protected:
  // Runs a command in the scratch directory; returns its exit code.  Its
  // standard output (unless redirected to `out`) and error land in out.txt
  // and err.txt.
  static int Run(const std::string& cmd, const std::string& out = "out.txt") {
    return rbtest::RunStatus(cmd + " >" + out + " 2>err.txt </dev/null");
  }
  // The names in the scratch directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(Programs, DumpcfgExportsThePreviousLayout) {
  WriteFile("RBCFG.DAT", AsString(rbtest::PopulatedOldCfg().encode()));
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
  EXPECT_EQ(ReadFile("err.txt"), "dumpcfg: RBCFG.DAT: file not found (Runtime error 2)\n");

  WriteFile("RBCFG.DAT", std::string(2594, '\0'));
  EXPECT_EQ(Run(kDumpcfg), 100);  // read past the end
  EXPECT_FALSE(Exists("RBCFG.XPT"));

  std::filesystem::remove("RBCFG.DAT");
  std::filesystem::create_directory("RBCFG.DAT");  // there, but not readable as a file
  EXPECT_EQ(Run(kDumpcfg), 5);
  std::filesystem::remove("RBCFG.DAT");

  // RBCFG.XPT cannot be created (read-only: root may write any directory).
  WriteFile("RBCFG.DAT", std::string(2595, '\0'));
  WriteFile("RBCFG.XPT", "old");
  std::filesystem::permissions("RBCFG.XPT", std::filesystem::perms::all,
                               std::filesystem::perm_options::remove);
  std::filesystem::permissions("RBCFG.XPT", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(Run(kDumpcfg), 5);
  EXPECT_EQ(ReadFile("RBCFG.XPT"), "old");
  std::filesystem::remove("RBCFG.XPT");

  // A write failing part-way (a file-size limit below the export, the
  // host's SIGXFSZ ignored: a full disk as DOS reports it) leaves the
  // RBCFG.XPT that was there whole, and no temporary file.
  const std::string old(1000, 'o');
  WriteFile("RBCFG.XPT", old);
  EXPECT_EQ(Run("trap '' XFSZ; ulimit -f 4; exec " + kDumpcfg), 101);
  EXPECT_EQ(ReadFile("RBCFG.XPT"), old);
  EXPECT_EQ(Names(), (std::set<std::string>{"RBCFG.DAT", "RBCFG.XPT", "err.txt", "out.txt"}));
}

TEST_F(Programs, RbcfgExportToAFileReplacesItInOneStep) {
  WriteFile("IN.DAT", AsString(rbtest::VariedCfg().encode()));
  const std::string old(1000, 'o');
  WriteFile("OUT.XPT", old);
  EXPECT_EQ(Run("trap '' XFSZ; ulimit -f 4; exec " + kRbcfg + " export -o OUT.XPT IN.DAT"), 101);
  EXPECT_EQ(ReadFile("OUT.XPT"), old);
  EXPECT_EQ(Names(), (std::set<std::string>{"IN.DAT", "OUT.XPT", "err.txt", "out.txt"}));
  ASSERT_EQ(Run(kRbcfg + " export -o OUT.XPT IN.DAT"), 0);
  ASSERT_EQ(Run(kRbcfg + " export IN.DAT"), 0);
  EXPECT_EQ(ReadFile("OUT.XPT"), ReadFile("out.txt"));
}

// Special files in place of the configuration files: refused at once (no
// wait for a FIFO's writer, no endless read of a device), with the reason.
TEST_F(Programs, SpecialFilesAreRefusedWithTheReason) {
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.XPT").c_str(), 0600), 0);
  EXPECT_EQ(Run(kRbcfg + " import FIFO.XPT OUT.DAT"), 5);
  EXPECT_NE(ReadFile("err.txt").find("rbcfg: FIFO.XPT: not a regular file (a FIFO)"),
            std::string::npos)
      << ReadFile("err.txt");
  EXPECT_FALSE(Exists("OUT.DAT"));
  std::filesystem::create_symlink("/dev/zero", dir_ / "RBCFG.DAT");
  EXPECT_EQ(Run(kDumpcfg), 5);
  EXPECT_NE(ReadFile("err.txt").find("dumpcfg: RBCFG.DAT: not a regular file (a character device)"),
            std::string::npos)
      << ReadFile("err.txt");
  EXPECT_FALSE(Exists("RBCFG.XPT"));
  EXPECT_EQ(Run(kRbcfg + " export RBCFG.DAT"), 5);
  // A text far larger than any export is refused before it is read.
  WriteFile("BIG.XPT", "");
  std::filesystem::resize_file(dir_ / "BIG.XPT", (1 << 20) + 1);
  EXPECT_EQ(Run(kRbcfg + " import BIG.XPT OUT.DAT"), 2);
  EXPECT_NE(ReadFile("err.txt").find("rbcfg: BIG.XPT: too large for an export text"),
            std::string::npos)
      << ReadFile("err.txt");
  EXPECT_FALSE(Exists("OUT.DAT"));
}

TEST_F(Programs, DumpcfgRefusesAConfigurationOfTheCurrentLayout) {
  WriteFile("RBCFG.DAT", AsString(rbtest::VariedCfg().encode()));
  WriteFile("RBCFG.XPT", "the sysop's export");
  EXPECT_EQ(Run(kDumpcfg), 1);
  EXPECT_EQ(ReadFile("out.txt"), "");
  EXPECT_NE(ReadFile("err.txt").find("dumpcfg: RBCFG.DAT: already the current layout"),
            std::string::npos)
      << ReadFile("err.txt");
  EXPECT_NE(ReadFile("err.txt").find("rbcfg export"), std::string::npos);
  EXPECT_EQ(ReadFile("RBCFG.XPT"), "the sysop's export");
}

TEST_F(Programs, RbcfgTextToRecordAndBack) {
  // Varied values through export and import: every byte but RESERVED/BLANK.
  rb::RBCFGREC varied = rbtest::VariedCfg();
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

  EXPECT_EQ(Run(kRbcfg + " export RBCFG.DAT"), 100);  // not a record: run-time error
  EXPECT_EQ(Run(kRbcfg + " frobnicate"), 2);
  EXPECT_EQ(Run(kRbcfg + " import missing.xpt"), 2);  // file not found: run-time error 2
  EXPECT_NE(ReadFile("err.txt").find("Runtime error 2"), std::string::npos);
}

// A text the door would refuse is written all the same (an export imports
// back to its record), with a warning naming the field.
TEST_F(Programs, RbcfgWarnsOfARecordTheDoorRefuses) {
  WriteFile("odd.xpt", "BOARD_NAME : fine\r\nBBS_TYPE : 7\r\n");
  EXPECT_EQ(Run(kRbcfg + " import odd.xpt"), 0);
  EXPECT_EQ(ReadFile("err.txt"),
            "rbcfg: odd.xpt: warning: BBS_TYPE (BOARDTYPE): is 7, not one of PROBOAR, WC2X, "
            "WC3X (0 to 2) (rbdoor refuses such a record)\n");
  EXPECT_EQ(ReadFile("RBCFG.DAT").size(), 2862u);
  WriteFile("fine.xpt", "BOARD_NAME : fine\r\nBBS_TYPE : PROBOARD\r\n");
  EXPECT_EQ(Run(kRbcfg + " import fine.xpt"), 0);
  EXPECT_EQ(ReadFile("err.txt"), "");
}

TEST_F(Programs, RbcfgImportReplacesTheFileInOneStep) {
  const std::string text = kGolden + "populated.xpt";
  WriteFile("RBCFG.DAT", "keep me");
  // A file-size limit below one record makes the write fail part-way (the
  // host's SIGXFSZ ignored, so the write reports it): the old file stays
  // whole and the temporary file goes.
  EXPECT_EQ(Run("trap '' XFSZ; ulimit -f 1; exec " + kRbcfg + " import " + text), 101);
  EXPECT_NE(ReadFile("err.txt").find("Runtime error 101"), std::string::npos);
  EXPECT_EQ(ReadFile("RBCFG.DAT"), "keep me");
  EXPECT_EQ(Names(), (std::set<std::string>{"RBCFG.DAT", "err.txt", "out.txt"}));

  ASSERT_EQ(Run(kRbcfg + " import " + text), 0) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("RBCFG.DAT").size(), 2862u);
  EXPECT_EQ(Names(), (std::set<std::string>{"RBCFG.DAT", "err.txt", "out.txt"}));

  // A read-only RBCFG.DAT is not replaced, as a create over it would not be.
  std::filesystem::permissions("RBCFG.DAT", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  WriteFile("zero.xpt", "BOARD_NAME : other\r\n");
  EXPECT_EQ(Run(kRbcfg + " import zero.xpt"), 5);
  EXPECT_EQ(ReadFile("RBCFG.DAT").size(), 2862u);
}

TEST_F(Programs, RbcfgExportThatStandardOutputRefusesIsAnError) {
  WriteFile("IN.DAT", AsString(rbtest::VariedCfg().encode()));
  EXPECT_EQ(Run(kRbcfg + " export IN.DAT", "/dev/full"), 101);
  EXPECT_NE(ReadFile("err.txt").find("Runtime error 101"), std::string::npos);
}

}  // namespace
