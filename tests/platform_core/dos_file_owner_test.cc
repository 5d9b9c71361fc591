// The owned handle: closed by its owner's end, by Close() with the close's
// error, by the exit chain while it is given to it; moves hand it on.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// Whether a second handle of this process can lock the first bytes of path
// (it cannot while another handle holds them).
bool CanLock(const std::string& path) {
  DosHandle h = kNoHandle;
  if (DosOpen(path, kModeRWShared, &h) != kDosOk) return false;
  const bool locked = DosLock(h, 0, 4) == kDosOk;
  DosClose(h);
  return locked;
}

class DosFileOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile(path, "abcdefgh"); }
  TempDir dir;
  std::string path = dir / "OWNED.DAT";
};

TEST_F(DosFileOwnerTest, TheOwnersEndClosesTheHandleAndItsLock) {
  DosHandle seen = kNoHandle;
  {
    DosFile f;
    ASSERT_EQ(f.Open(path, kModeRWShared), kDosOk);
    ASSERT_TRUE(f.IsOpen());
    seen = f.get();
    ASSERT_EQ(DosLock(f.get(), 0, 4), kDosOk);
    EXPECT_FALSE(CanLock(path));
  }
  EXPECT_TRUE(CanLock(path));
  EXPECT_EQ(DosClose(seen), kDosInvalidHandle);  // already closed
}

TEST_F(DosFileOwnerTest, CloseClosesOnceAndReportsTheError) {
  DosFile f;
  ASSERT_EQ(f.Create(dir / "NEW.DAT", 0), kDosOk);
  const DosHandle h = f.get();
  EXPECT_EQ(f.Close(), kDosOk);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Close(), kDosOk);  // nothing held: nothing to close
  EXPECT_EQ(DosClose(h), kDosInvalidHandle);

  DosFile stale(h);  // a handle that is no longer open
  EXPECT_EQ(stale.Close(), kDosInvalidHandle);
}

TEST_F(DosFileOwnerTest, AFailedOpenHoldsNothing) {
  DosFile f;
  EXPECT_EQ(f.Open(dir / "ABSENT.DAT", kModeReadShared), kDosFileNotFound);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.get(), kNoHandle);
}

TEST_F(DosFileOwnerTest, MovesHandTheHandleOnAndReleaseGivesItUp) {
  DosFile a;
  ASSERT_EQ(a.Open(path, kModeRWShared), kDosOk);
  const DosHandle h = a.get();
  DosFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(b.get(), h);
  DosFile c;
  ASSERT_EQ(c.Open(path, kModeReadShared), kDosOk);
  const DosHandle other = c.get();
  c = std::move(b);  // what c held is closed
  EXPECT_EQ(c.get(), h);
  EXPECT_EQ(DosClose(other), kDosInvalidHandle);
  EXPECT_EQ(c.Release(), h);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(DosClose(h), kDosOk);  // released: still open until closed here
}

TEST_F(DosFileOwnerTest, TheExitChainClosesAHandleGivenToIt) {
  auto r = RunChild([&] {
    char* argv[] = {const_cast<char*>("rbdoor"), nullptr};
    ProcessStart(1, argv);
    AddExitProc([&] { Report(CanLock(path) ? "free" : "locked"); });  // runs last
    static DosFile f;  // never destroyed before the exit
    if (f.Open(path, kModeRWShared) != kDosOk || DosLock(f.get(), 0, 4) != kDosOk) return;
    f.CloseAtExit();
    RunTimeError(kRtDiskWrite, "stopped with the file open");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, kRtDiskWrite);
  EXPECT_EQ(r.out, "free");
}

TEST_F(DosFileOwnerTest, AClosedHandleLeavesTheExitChain) {
  auto r = RunChild([&] {
    char* argv[] = {const_cast<char*>("rbdoor"), nullptr};
    ProcessStart(1, argv);
    DosFile f;
    if (f.Open(path, kModeRWShared) != kDosOk) return;
    f.CloseAtExit();
    Report(f.Close() == kDosOk ? "C" : "c");
    DosFile again;  // most likely the same slot: the old entry must not close it
    if (again.Open(path, kModeRWShared) != kDosOk) return;
    AddExitProc([h = again.get()] { Report(DosClose(h) == kDosOk ? "X" : "gone"); });
    ProgramExit(0);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "CX");
}

}  // namespace
}  // namespace rbtest
