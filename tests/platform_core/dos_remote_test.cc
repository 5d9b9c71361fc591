// The calls for files on a drive other machines share, on this machine's
// own disks: which files count as remote (the host's answer, or the rule a
// test sets), what a revalidation leaves of a local file, which names share
// a mount.  (On two clients of one server: tests/passfs.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

using plat::testing::RemoteRule;

class DosRemote : public ::testing::Test {
 protected:
  void SetUp() override { rbtest::WriteHostFile(path_, "ABCDEFGH"); }
  void TearDown() override {
    plat::testing::SetRemoteRule(RemoteRule::kAsTheHostSays);
    if (h_ != kNoHandle) DosClose(h_);
  }
  DosHandle Open(const std::string& path) {
    EXPECT_EQ(DosOpen(path, kModeRWShared, &h_), kDosOk);
    return h_;
  }
  bool Remote(DosHandle h) {
    bool remote = false;
    EXPECT_EQ(DosIsRemote(h, &remote), kDosOk);
    return remote;
  }
  rbtest::TempDir dir_{"remote"};
  std::string path_ = dir_ / "RBDATA.DAT";
  DosHandle h_ = kNoHandle;
};

TEST_F(DosRemote, ARamDiskIsLocalUnlessTheRuleSaysOtherwise) {
  const std::string ram = "/dev/shm";
  if (::access(ram.c_str(), W_OK) != 0) GTEST_SKIP() << ram << " is not there";
  const std::string file = ram + "/rb_remote_" + std::to_string(::getpid());
  rbtest::WriteHostFile(file, "x");
  const DosHandle h = Open(file);
  EXPECT_FALSE(Remote(h));
  plat::testing::SetRemoteRule(RemoteRule::kEveryFileRemote);
  EXPECT_TRUE(Remote(h));
  plat::testing::SetRemoteRule(RemoteRule::kEveryFileLocal);
  EXPECT_FALSE(Remote(h));
  ::unlink(file.c_str());
  bool remote = true;
  EXPECT_EQ(DosIsRemote(kNoHandle, &remote), kDosInvalidHandle);
}

TEST_F(DosRemote, RevalidatingALocalFileChangesNothingItHolds) {
  const DosHandle h = Open(path_);
  char buf[4] = {};
  uint16_t n = 0;
  ASSERT_EQ(DosRead(h, buf, 2, &n), kDosOk);  // the position is the handle's
  ASSERT_EQ(DosRevalidate(h), kDosOk);
  ASSERT_EQ(DosRead(h, buf, 4, &n), kDosOk);
  EXPECT_EQ(std::string(buf, n), "CDEF");
  uint32_t size = 0;
  ASSERT_EQ(DosFileSize(h, &size), kDosOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(DosRevalidate(kNoHandle), kDosInvalidHandle);
}

// A name's entry looked at afresh, whatever the rule: a missing name is
// fine (its directory is what is asked), a missing directory is not.
TEST_F(DosRemote, RevalidatingANameAsksForItsDirectory) {
  for (const RemoteRule rule : {RemoteRule::kAsTheHostSays, RemoteRule::kEveryFileRemote}) {
    plat::testing::SetRemoteRule(rule);
    EXPECT_EQ(DosRevalidateEntry(path_), kDosOk);
    EXPECT_EQ(DosRevalidateEntry(dir_ / "MISSING.DAT"), kDosOk);
    EXPECT_EQ(DosRevalidateEntry(dir_ / "NODIR/MISSING.DAT"), kDosPathNotFound);
  }
}

TEST_F(DosRemote, NamesOnOneMountShareIt) {
  bool same = false;
  ASSERT_EQ(DosSameMount(path_, dir_.path(), &same), kDosOk);
  EXPECT_TRUE(same);
  EXPECT_EQ(DosSameMount(dir_ / "MISSING.DAT", dir_.path(), &same), kDosFileNotFound);
}

}  // namespace
}  // namespace rbtest
