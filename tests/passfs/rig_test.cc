// The two-client rig: two passfs mounts of one directory are two clients of
// one server.  Each keeps a copy of its own that goes stale when the other
// writes (the rig tests the right thing), until DosRevalidate asks the
// server; locks conflict across the mounts unless --nolock; the platform
// calls both mounts remote and two mounts, not one.  And passfs's command
// line.  Skips with the reason when the rig cannot run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/passfs/rig.h"

namespace {

using plat::DosHandle;

std::string Passfs() { return std::string(RB_BINARY_DIR) + "/tools/passfs/passfs"; }

class Rig : public ::testing::Test {
 protected:
  // Two clients with `options`; false (the test skipped) when the rig
  // cannot run.
  bool Mount(const std::vector<std::string>& options) {
    const std::string why = passfs::RigUnavailable(Passfs());
    if (!why.empty()) {
      skipWhy_ = why;
      return false;
    }
    server_ = passfs::MakeServerDir("rig");
    rig_ = std::make_unique<passfs::TwoClients>(Passfs(), server_, root_.path(), options);
    if (!rig_->ok()) skipWhy_ = rig_->why();
    return rig_->ok();
  }
  void TearDown() override {
    for (DosHandle h : open_) plat::DosClose(h);
    rig_.reset();
    if (!server_.empty()) rbtest::RemoveTree(server_);
  }
  // The file through client n, opened read/write, deny none.
  DosHandle Open(int client, const std::string& name) {
    DosHandle h = plat::kNoHandle;
    EXPECT_EQ(plat::DosOpen(rig_->client(client) + "/" + name, plat::kModeRWShared, &h),
              plat::kDosOk);
    open_.push_back(h);
    return h;
  }
  static std::string Read(DosHandle h, uint32_t offset, uint16_t n) {
    std::string buf(n, '\0');
    uint16_t got = 0;
    EXPECT_EQ(plat::DosReadAt(h, offset, buf.data(), n, &got), plat::kDosOk);
    buf.resize(got);
    return buf;
  }
  static void Write(DosHandle h, uint32_t offset, const std::string& bytes) {
    uint16_t put = 0;
    ASSERT_EQ(plat::DosWriteAt(h, offset, bytes.data(), static_cast<uint16_t>(bytes.size()), &put),
              plat::kDosOk);
    ASSERT_EQ(put, bytes.size());
  }
  static uint32_t Size(DosHandle h) {
    uint32_t size = 0;
    EXPECT_EQ(plat::DosFileSize(h, &size), plat::kDosOk);
    return size;
  }

  rbtest::TempDir root_{"rig"};
  std::string server_;
  std::unique_ptr<passfs::TwoClients> rig_;
  std::vector<DosHandle> open_;
  std::string skipWhy_;
};

TEST_F(Rig, EachClientKeepsItsCopyUntilItRevalidates) {
  if (!Mount({"--cache=ac", "--attr-timeout=3600"})) GTEST_SKIP() << skipWhy_;
  rbtest::WriteHostFile(server_ + "/RBDATA.DAT", std::string(4096, 'A'));
  const DosHandle one = Open(1, "RBDATA.DAT");
  const DosHandle two = Open(2, "RBDATA.DAT");
  ASSERT_EQ(Read(two, 0, 4), "AAAA");  // the second client's copy
  Write(one, 0, "BBBB");
  Write(one, 4096, "CCCC");  // the file grows
  ASSERT_EQ(plat::DosCommit(one), plat::kDosOk);
  EXPECT_EQ(Read(two, 0, 4), "AAAA");  // stale page
  ASSERT_EQ(plat::DosRevalidate(two), plat::kDosOk);
  EXPECT_EQ(Read(two, 0, 4), "BBBB");
  EXPECT_EQ(Size(two), 4100u);
  EXPECT_EQ(Read(two, 4096, 4), "CCCC");
}

TEST_F(Rig, BothMountsAreRemoteAndTwoMountsNotOne) {
  if (!Mount({"--cache=ac"})) GTEST_SKIP() << skipWhy_;
  rbtest::WriteHostFile(server_ + "/F", "x");
  rbtest::WriteHostFile(root_ / "LOCAL", "x");
  bool remote = false;
  ASSERT_EQ(plat::DosIsRemote(Open(1, "F"), &remote), plat::kDosOk);
  EXPECT_TRUE(remote);
  bool same = true;
  ASSERT_EQ(plat::DosSameMount(rig_->client(1), rig_->client(2), &same), plat::kDosOk);
  EXPECT_FALSE(same);
  ASSERT_EQ(plat::DosSameMount(rig_->client(1) + "/F", rig_->client(1), &same), plat::kDosOk);
  EXPECT_TRUE(same);
  ASSERT_EQ(plat::DosSameMount(root_ / "LOCAL", rig_->client(1), &same), plat::kDosOk);
  EXPECT_FALSE(same);
}

struct LockCase {
  const char* name;
  std::vector<std::string> options;
  bool excluded;  // a lock through one mount keeps the other's out
};
class RigLocks : public Rig, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RigLocks, ReachTheServerUnlessNotForwarded) {
  if (!Mount(GetParam().options)) GTEST_SKIP() << skipWhy_;
  rbtest::WriteHostFile(server_ + "/RBDATA.DIA", std::string(54, '\0'));
  const DosHandle one = Open(1, "RBDATA.DIA");
  const DosHandle two = Open(2, "RBDATA.DIA");
  const DosHandle alsoOne = Open(1, "RBDATA.DIA");
  ASSERT_EQ(plat::DosLock(one, 3, 51), plat::kDosOk);
  EXPECT_EQ(plat::DosLock(alsoOne, 10, 1), plat::kDosLockViolation);  // on one client: always
  EXPECT_EQ(plat::DosLock(two, 10, 1),
            GetParam().excluded ? plat::kDosLockViolation : plat::kDosOk);
  ASSERT_EQ(plat::DosUnlock(one, 3, 51), plat::kDosOk);
  EXPECT_EQ(plat::DosLock(alsoOne, 10, 1), plat::kDosOk);  // the unlock reached the server
}

INSTANTIATE_TEST_SUITE_P(Mounts, RigLocks,
                         ::testing::Values(LockCase{"Forwarded", {"--cache=ac"}, true},
                                           LockCase{"NotForwarded", {"--cache=ac", "--nolock"}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A client that remembers names it found missing (--negative-timeout, an
// NFS client's negative lookup cache) goes on finding the name missing
// after the server has it, until DosRevalidateEntry makes it look at the
// server; the other client, which never looked, finds it at once.
TEST_F(Rig, ANameFoundMissingStaysMissingUntilTheClientLooksAfresh) {
  if (!Mount({"--cache=ac", "--attr-timeout=3600", "--negative-timeout=3600"})) {
    GTEST_SKIP() << skipWhy_;
  }
  const std::string two = rig_->client(2) + "/RBDATA.DAT";
  ASSERT_FALSE(plat::DosExists(two));
  rbtest::WriteHostFile(server_ + "/RBDATA.DAT", "made by another station");
  EXPECT_TRUE(plat::DosExists(rig_->client(1) + "/RBDATA.DAT"));
  EXPECT_FALSE(plat::DosExists(two));  // stale, as the rig means it to be
  ASSERT_EQ(plat::DosRevalidateEntry(two), plat::kDosOk);
  EXPECT_TRUE(plat::DosExists(two));
}

// DosRename on clients that cannot rename without replacing: never over a
// name the server has, also when the client remembers the name missing
// (the server refuses the link); where hard links are missing too it is a
// plain rename, which still renames.
struct RenameCase {
  const char* name;
  std::vector<std::string> options;
  bool neverOverStale;  // refused over a name the client wrongly thinks is missing
};
class RigRename : public Rig, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RigRename, NeverReplacesWhereTheFileSystemCanRefuse) {
  std::vector<std::string> options = {"--cache=ac", "--attr-timeout=3600",
                                      "--negative-timeout=3600"};
  options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
  if (!Mount(options)) GTEST_SKIP() << skipWhy_;
  const std::string dir = rig_->client(2) + "/";
  rbtest::WriteHostFile(server_ + "/RBDATA.DA$", "new set");
  ASSERT_EQ(plat::DosRename(dir + "RBDATA.DA$", dir + "MOVED.DAT"), plat::kDosOk);
  EXPECT_FALSE(plat::DosExists(dir + "RBDATA.DA$"));
  EXPECT_EQ(rbtest::ReadHostFile(server_ + "/MOVED.DAT"), "new set");
  EXPECT_FALSE(rbtest::HostExists(server_ + "/RBDATA.DA$"));

  // Without links the look beforehand is all there is, and a stale view
  // passes it.
  if (!GetParam().neverOverStale) return;
  ASSERT_FALSE(plat::DosExists(dir + "RBDATA.DAT"));  // remembered missing
  rbtest::WriteHostFile(server_ + "/RBDATA.DAT", "the register");
  EXPECT_EQ(plat::DosRename(dir + "MOVED.DAT", dir + "RBDATA.DAT"), plat::kDosAccessDenied);
  EXPECT_EQ(rbtest::ReadHostFile(server_ + "/RBDATA.DAT"), "the register");
  EXPECT_EQ(rbtest::ReadHostFile(server_ + "/MOVED.DAT"), "new set");
  EXPECT_EQ(plat::DosRenameNew(dir + "MOVED.DAT", dir + "RBDATA.DAT"), plat::kDosFileExists);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, RigRename,
    ::testing::Values(RenameCase{"RenameWithoutReplace", {}, true},
                      RenameCase{"NoRenameFlags", {"--no-rename-flags"}, true},
                      RenameCase{"NoRenameFlagsNorLinks", {"--no-rename-flags", "--no-links"},
                                 false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Passfs, AnswersItsCommandLine) {
  if (::access(Passfs().c_str(), X_OK) != 0) GTEST_SKIP() << Passfs() << " is not built";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* start;  // of what it says (standard output, or error)
  };
  const Case kCases[] = {
      {{"--version"}, 0, "passfs "},
      {{"--help"}, 0, "usage: passfs"},
      {{}, 2, "usage: passfs"},
      {{"--cache=lots", "a", "b"}, 2, "passfs: --cache=lots: not understood"},
      {{"--negative-timeout=soon", "a", "b"}, 2, "passfs: --negative-timeout=soon: not understood"},
      {{"a"}, 2, "usage: passfs"},
  };
  for (const Case& c : kCases) {
    rbtest::SpawnOptions how;
    how.program = Passfs();
    how.args = c.args;
    how.errToOut = true;
    const rbtest::CommandRun run = rbtest::RunToEnd(how);
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
  }
}

}  // namespace
