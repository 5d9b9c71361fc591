// Screen files: which file a caller gets, and files that cannot be sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/config.h"
#include "door/caller_info.h"
#include "door/screenfile.h"
#include "platform/dos_fault.h"
#include "tests/door_console/console_fixture.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

namespace fs = std::filesystem;

class ScreenFileTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    dir_ = rbtest::MakeTempDir("door_scr");
    // The path is put straight before the file name, so it must end with a slash.
    Door().cfg.SCRPATH = dir_.string() + "/";
  }
  void TearDown() override {
    rbtest::RemoveTree(dir_.string());
    ConsoleTest::TearDown();
  }
  void Put(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the file is written out
    // before the door reads it; binary keeps CR LF as given.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(ScreenFileTest, ColourFlagChoosesTheFile) {
  ScriptedLine& r = Remote();
  Put("RBHELLO.BBS", "plain");
  Door().caller.COLOR = true;
  // ScreenExists does not go by the caller's colour flag: the .BBS file alone makes it true,
  // though ShowScreen then sends a colour caller nothing.
  EXPECT_TRUE(door::ScreenExists(Door(), "RBHELLO"));
  door::ShowScreen(Door(), "RBHELLO");
  EXPECT_EQ(r.sent, "") << "a colour caller gets nothing from the plain file";
  Door().caller.COLOR = false;
  door::ShowScreen(Door(), "RBHELLO");
  EXPECT_EQ(r.sent, "plain");
  Put("RBHELLO.SCR", "\x1B[1;33;40mcolour\r\n");
  Door().caller.COLOR = true;
  door::ShowScreen(Door(), "RBHELLO");
  EXPECT_EQ(r.sent, "plain\x1B[1;33;40mcolour\r\n") << "sent byte for byte";
  // The word plain filled columns 0 to 4, so the colour text begins at column 5; 1;33;40 is bright
  // yellow on black, 0x0E.
  EXPECT_EQ(screen_.At(0, 5).attr, 0x0E) << "interpreted locally";
}

TEST_F(ScreenFileTest, DirectoriesAreNotScreens) {
  ScriptedLine& r = Remote();
  fs::create_directory(dir_ / "GOTCHA.SCR");
  fs::create_directory(dir_ / "GOTCHA.BBS");
  EXPECT_FALSE(door::ScreenExists(Door(), "GOTCHA"));
  Door().caller.COLOR = true;
  door::ShowScreen(Door(), "GOTCHA");
  Con().SendFile((dir_ / "GOTCHA.SCR").string());  // cannot be read: nothing sent
  EXPECT_EQ(r.sent, "");
}

TEST_F(ScreenFileTest, LargeFileIsSentWhole) {
  ScriptedLine& r = Remote();
  const std::string big(2048 * 2 + 17, 'x');  // two full blocks and a short one
  Put("BIG.BBS", big);
  door::ShowScreen(Door(), "BIG");
  EXPECT_EQ(r.sent, big);
  Put("EXACT.BBS", std::string(2048, 'y'));  // a full block, then an empty one
  r.sent.clear();
  door::ShowScreen(Door(), "EXACT");
  EXPECT_EQ(r.sent.size(), 2048u);
}

TEST_F(ScreenFileTest, FileThatCannotBeReadSendsWhatWasRead) {
  ScriptedLine& r = Remote();
  Put("RBHELLO.BBS", std::string(2048, 'a') + "tail");
  // The count of reads starts with ShowScreen's first block, as ScreenExists makes no read that
  // counts.
  plat::testing::FailNthRead(1, EACCES);
  EXPECT_TRUE(door::ScreenExists(Door(), "RBHELLO")) << "it exists: no built-in text instead";
  door::ShowScreen(Door(), "RBHELLO");
  EXPECT_EQ(r.sent, "") << "the first block failed: nothing sent";
  // Arming again starts the count anew, so 2 means the second block of this showing: the 2,048 a's
  // go out and the tail does not.
  plat::testing::FailNthRead(2, EACCES);
  door::ShowScreen(Door(), "RBHELLO");
  plat::testing::ResetFaults();
  EXPECT_EQ(r.sent, std::string(2048, 'a')) << "the second block failed: the first was sent";
  door::ShowScreen(Door(), "RBHELLO");
  // r.sent was not cleared: 2,048 from the cut-off showing and 2,052 from this one make 4,100.
  EXPECT_EQ(r.sent.size(), 2 * 2048u + 4) << "the next showing is whole again";
}

TEST_F(ScreenFileTest, EmptyScreenPathMeansTheCurrentDirectory) {
  Door().cfg.SCRPATH = "";
  EXPECT_EQ(door::ScreenFileName(Door().cfg.SCRPATH, "RBHELLO", ".BBS"), "RBHELLO.BBS");
  Door().cfg.SCRPATH = std::string(90, 'd');
  // Path and name come to 90 + 11 = 101 characters; the result is cut to the limit.
  EXPECT_EQ(door::ScreenFileName(Door().cfg.SCRPATH, "RBHELLO", ".BBS").size(), door::kMaxScreenFileName);
}

}  // namespace
}  // namespace rbtest
