// sharecheck on the two-client rig (tools/passfs): the client settings that
// lose records or break locks are reported as not safe, the others as safe,
// and a check that cannot be made (one mount named twice, two directories
// that are not one) says so.  Skips with the reason without the rig.
#include <dirent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/passfs/rig.h"

namespace {

constexpr int kSafe = 0;
constexpr int kUnsafe = 1;
constexpr int kCannotCheck = 3;

std::string Built(const std::string& relative) {
  return std::string(RB_BINARY_DIR) + "/" + relative;
}

// The names in a directory but "." and "..".
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  return out;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

struct MountCase {
  const char* name;
  std::vector<std::string> options;  // passfs's, both mounts
  int code;
  const char* verdict;  // the start of the last line
};

class Sharecheck : public ::testing::TestWithParam<MountCase> {
 protected:
  void SetUp() override {
    const std::string why = passfs::RigUnavailable(Built("tools/passfs/passfs"));
    if (!why.empty()) GTEST_SKIP() << "the two-client rig cannot run here: " << why;
  }
  // Runs sharecheck (4 stations, 100 operations) on the two names.
  rbtest::CommandRun Check(const std::string& dir1, const std::string& dir2) const {
    rbtest::SpawnOptions how;
    how.program = Built("tools/sharecheck/sharecheck");
    how.args = {"--stations", "4", "--ops", "100", dir1, dir2};
    how.errToOut = true;
    return rbtest::RunToEnd(how);
  }
};

TEST_P(Sharecheck, TellsWhetherTheShareIsSafe) {
  const MountCase& c = GetParam();
  rbtest::TempDir root("sharecheck");
  const std::string server = passfs::MakeServerDir("sharecheck");
  ASSERT_FALSE(server.empty());
  {
    passfs::TwoClients rig(Built("tools/passfs/passfs"), server, root.path(), c.options);
    if (!rig.ok()) {
      rbtest::RemoveTree(server);
      GTEST_SKIP() << "the two-client rig cannot run here: " << rig.why();
    }
    const rbtest::CommandRun run = Check(rig.client(1), rig.client(2));
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_EQ(LastLine(run.out).rfind(c.verdict, 0), 0u) << run.out;
  }
  EXPECT_EQ(Names(server), std::vector<std::string>{});  // its scratch files went
  rbtest::RemoveTree(server);
}

const std::vector<std::string> kWithoutLocks = {"--cache=ac", "--nolock"};

INSTANTIATE_TEST_SUITE_P(
    Rig, Sharecheck,
    ::testing::Values(
        MountCase{"NoClientCache", {"--cache=none"}, kSafe, "The share is safe for the board."},
        MountCase{"RevalidatedOnEveryRead", {"--cache=noac"}, kSafe,
                  "The share is safe for the board."},
        MountCase{"AttributesCached", {"--cache=ac"}, kSafe, "The share is safe for the board."},
        MountCase{"WriteBackCache", {"--cache=writeback"}, kUnsafe,
                  "The share is NOT safe for the board: the second mount keeps the file's old "
                  "size"},
        MountCase{"LocksNotForwarded", kWithoutLocks, kUnsafe,
                  "The share is NOT safe for the board: a lock taken through one mount does not "
                  "keep the other out"}),
    [](const auto& p) { return std::string(p.param.name); });

// Checks that cannot be made: one mount named twice shares one cache; a
// directory of the share and a local one are not one directory.
TEST_F(Sharecheck, SaysWhenTheCheckCannotBeMade) {
  rbtest::TempDir root("sharecheck");
  rbtest::TempDir local("sharecheck_local");
  const std::string server = passfs::MakeServerDir("sharecheck");
  ASSERT_FALSE(server.empty());
  {
    passfs::TwoClients rig(Built("tools/passfs/passfs"), server, root.path(), {"--cache=ac"});
    if (!rig.ok()) {
      rbtest::RemoveTree(server);
      GTEST_SKIP() << "the two-client rig cannot run here: " << rig.why();
    }
    const rbtest::CommandRun same = Check(rig.client(1), rig.client(1));
    EXPECT_EQ(same.code, kCannotCheck) << same.out;
    EXPECT_NE(same.out.find("are one mount of this machine"), std::string::npos) << same.out;
    const rbtest::CommandRun apart = Check(rig.client(1), local.path());
    EXPECT_EQ(apart.code, kCannotCheck) << apart.out;
    EXPECT_NE(apart.out.find("they are not one directory of the share"), std::string::npos)
        << apart.out;
  }
  EXPECT_EQ(Names(server), std::vector<std::string>{});
  rbtest::RemoveTree(server);
}

}  // namespace
