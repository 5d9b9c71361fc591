// Byte-range locks (5Ch): exclusive, never waiting, owned by the handle,
// released by its close; between handles of one process and two processes.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { rbtest::WriteHostFile(path, std::string(64, 'x')); }
  DosHandle Open(uint8_t mode = kModeRWShared) {
    DosHandle h = kNoHandle;
    EXPECT_EQ(DosOpen(path, mode, &h), kDosOk);
    return h;
  }
  TempDir dir;
  std::string path = dir / "RBDATA.DIA";
};

TEST_F(LockTest, TwoHandlesOfOneProcessConflict) {
  DosHandle a = Open(), b = Open();
  EXPECT_EQ(DosLock(a, 3, 51), kDosOk);
  EXPECT_EQ(DosLock(b, 0, 1), kDosOk);           // next to it: free
  EXPECT_EQ(DosLock(b, 10, 1), kDosLockViolation);  // inside it
  EXPECT_EQ(DosLock(b, 53, 5), kDosLockViolation);  // overlapping its end
  EXPECT_EQ(DosLock(b, 54, 5), kDosOk);           // just past it
  EXPECT_EQ(DosUnlock(a, 3, 51), kDosOk);
  EXPECT_EQ(DosLock(b, 10, 1), kDosOk);
  DosClose(a);
  DosClose(b);
}

TEST_F(LockTest, OwnRegionsNeitherMergeNorOverlap) {
  DosHandle a = Open();
  EXPECT_EQ(DosLock(a, 0, 10), kDosOk);
  EXPECT_EQ(DosLock(a, 5, 10), kDosLockViolation);
  EXPECT_EQ(DosLock(a, 10, 10), kDosOk);
  // An unlock names a region exactly as locked.
  EXPECT_EQ(DosUnlock(a, 0, 20), kDosLockViolation);
  EXPECT_EQ(DosUnlock(a, 0, 5), kDosLockViolation);
  EXPECT_EQ(DosUnlock(a, 30, 1), kDosLockViolation);
  EXPECT_EQ(DosUnlock(a, 0, 10), kDosOk);
  EXPECT_EQ(DosUnlock(a, 0, 10), kDosLockViolation);  // twice
  // Unlocking one region leaves its neighbour locked.
  DosHandle b = Open();
  EXPECT_EQ(DosLock(b, 12, 1), kDosLockViolation);
  EXPECT_EQ(DosLock(b, 0, 10), kDosOk);
  EXPECT_EQ(DosLock(a, 0, 0), kDosInvalidFunction);  // nothing to lock
  DosClose(a);
  DosClose(b);
}

TEST_F(LockTest, CloseReleasesButClosingADuplicateDoesNot) {
  DosHandle a = Open(), b = Open();
  ASSERT_EQ(DosLock(a, 0, 1), kDosOk);
  // The commit idiom: duplicate and close the duplicate; the lock stays.
  DosHandle d;
  ASSERT_EQ(DosDup(a, &d), kDosOk);
  ASSERT_EQ(DosClose(d), kDosOk);
  EXPECT_EQ(DosCommit(a), kDosOk);
  EXPECT_EQ(DosLock(b, 0, 1), kDosLockViolation);
  ASSERT_EQ(DosClose(a), kDosOk);
  EXPECT_EQ(DosLock(b, 0, 1), kDosOk);
  DosClose(b);
}

TEST_F(LockTest, LocksBeyondTheEndAndOnReadOnlyHandles) {
  DosHandle r = Open(kModeReadShared), w = Open();
  EXPECT_EQ(DosLock(r, 1000000, 4), kDosOk);
  EXPECT_EQ(DosLock(w, 1000002, 1), kDosLockViolation);
  EXPECT_EQ(DosLock(w, 0xFFFFFFF0u, 0xFFFFFFFFu), kDosOk);  // up to the top of 32 bits
  DosClose(r);
  DosClose(w);
}

TEST_F(LockTest, BetweenTwoProcesses) {
  DosHandle mine = Open();
  ASSERT_EQ(DosLock(mine, 0, 1), kDosOk);
  // The other process meets the lock at once (no waiting) and frees its own
  // by ending; then it can take ours once we close.
  DosHandle other = kNoHandle;
  const rbtest::ChildResult r = RunChild(
      [&] {
        DosHandle h = kNoHandle;
        char c = '?';
        if (DosOpen(path, kModeRWShared, &h) == kDosOk) {
          c = static_cast<char>('0' + DosLock(h, 0, 1) % 10);  // 33 -> '3'
          if (DosLock(h, 3, 51) != kDosOk) c = '!';
        }
        Report(std::string(1, c));
        rbtest::AwaitGo();  // the parent's close
        Report(DosLock(h, 0, 1) == kDosOk ? "y" : "n");
      },  // the child's end: the host drops its locks
      [&](int) {
        other = Open();
        EXPECT_EQ(DosLock(other, 3, 1), kDosLockViolation);  // the child's region
        EXPECT_EQ(DosClose(mine), kDosOk);
      },
      1);
  ASSERT_TRUE(r.exited) << r.code;
  EXPECT_EQ(r.out, "3y");  // 33 lock violation, then ours once closed
  EXPECT_EQ(DosLock(other, 3, 1), kDosOk);  // the ended child's locks are gone
  DosClose(other);
}

}  // namespace
}  // namespace rbtest
