// Sharing modes between handles of one process and of two processes, and the
// refusal to delete or rename a file that is open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// A DOS open mode keeps the access in its low bits (0 read, 2 read and write) and the sharing mode
// in bits 4 to 6 (0 compatibility, 1 deny all, 2 deny write, 3 deny read). So 0x22 reads and
// writes while it denies writing to others.
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint8_t kRWDenyWrite = 0x22;
constexpr uint8_t kRWDenyAll = 0x12;
constexpr uint8_t kReadDenyRead = 0x30;
constexpr uint8_t kReadCompat = 0x00;

struct ShareCase {
  const char* what;
  uint8_t first;
  uint8_t second;
  // Result of the second open while the first handle is still held, by the process that holds it
  // or by a forked child. The two differ only where a compatibility open meets a deny-none one.
  DosErr sameProcess;
  DosErr otherProcess;
};

const ShareCase kCases[] = {
    {"deny none twice", kModeRWShared, kModeRWShared, kDosOk, kDosOk},
    {"deny all refuses a reader", kRWDenyAll, kModeReadShared, kDosSharingViolation,
     kDosSharingViolation},
    {"a reader refuses deny all", kModeReadShared, kRWDenyAll, kDosSharingViolation,
     kDosSharingViolation},
    {"deny write lets a reader in", kRWDenyWrite, kModeReadShared, kDosOk, kDosOk},
    {"deny write refuses a writer", kRWDenyWrite, kModeRWShared, kDosSharingViolation,
     kDosSharingViolation},
    {"a writer refuses deny write", kModeRWShared, kReadDenyWrite, kDosSharingViolation,
     kDosSharingViolation},
    {"deny read refuses a reader", kReadDenyRead, kModeReadShared, kDosSharingViolation,
     kDosSharingViolation},
    {"compat twice", kModeCompatRW, kModeCompatRW, kDosOk, kDosOk},
    {"compat then deny none", kModeCompatRW, kModeRWShared, kDosOk, kDosSharingViolation},
    {"deny none then compat", kModeRWShared, kModeCompatRW, kDosOk, kDosSharingViolation},
};

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override { rbtest::WriteHostFile(path, "data"); }
  // Must stay above path, whose initializer uses it; members are built in the order they are
  // declared.
  TempDir dir;
  std::string path = dir / "SHARE.DAT";
};

TEST_F(SharingTest, BetweenHandlesOfOneProcess) {
  for (const ShareCase& c : kCases) {
    SCOPED_TRACE(c.what);
    DosHandle a, b;
    ASSERT_EQ(DosOpen(path, c.first, &a), kDosOk);
    EXPECT_EQ(DosOpen(path, c.second, &b), c.sameProcess);
    // b holds a handle only when the open succeeded. All cases share one file, so a handle left
    // open here would spoil the next case.
    if (c.sameProcess == kDosOk) DosClose(b);
    DosClose(a);
    // Closing gives the claims back.
    ASSERT_EQ(DosOpen(path, c.second, &b), kDosOk);
    DosClose(b);
  }
}

TEST_F(SharingTest, BetweenTwoProcesses) {
  for (const ShareCase& c : kCases) {
    SCOPED_TRACE(c.what);
    DosHandle a;
    ASSERT_EQ(DosOpen(path, c.first, &a), kDosOk);
    // The child sends the result back as text, because a failed expectation in a forked process
    // would not reach this one. It leaves b open; its claim ends with the process, as the next
    // case relies on.
    auto r = RunChild([&] {
      DosHandle b;
      rbtest::Report(std::to_string(DosOpen(path, c.second, &b)));
    });
    EXPECT_EQ(r.out, std::to_string(c.otherProcess));
    DosClose(a);
    // Once the first process closed, the second is let in.
    r = RunChild([&] {
      DosHandle b;
      rbtest::Report(std::to_string(DosOpen(path, c.second, &b)));
    });
    EXPECT_EQ(r.out, "0");
  }
}

TEST_F(SharingTest, CompatReadOfReadOnlyFileActsAsDenyWrite) {
  ::chmod(path.c_str(), 0444);
  DosHandle a;
  ASSERT_EQ(DosOpen(path, kReadCompat, &a), kDosOk);
  auto r = RunChild([&] {
    DosHandle b;
    rbtest::Report(std::to_string(DosOpen(path, kModeReadShared, &b)));
  });
  EXPECT_EQ(r.out, "0");  // a plain compatibility open would have refused it
  DosClose(a);
}

TEST_F(SharingTest, CreateDoesNotTruncateAFileOthersShare) {
  DosHandle a;
  ASSERT_EQ(DosOpen(path, kModeRWShared, &a), kDosOk);
  // The child must be refused before anything is truncated, so the contents are checked as well as
  // the error code.
  auto r = RunChild([&] {
    DosHandle b;
    rbtest::Report(std::to_string(DosCreate(path, 0, &b)));
  });
  EXPECT_EQ(r.out, std::to_string(kDosSharingViolation));
  EXPECT_EQ(rbtest::ReadHostFile(path), "data");
  DosClose(a);
}

TEST_F(SharingTest, OpenFilesCannotBeDeletedOrRenamed) {
  DosHandle a;
  ASSERT_EQ(DosOpen(path, kModeRWShared, &a), kDosOk);
  EXPECT_EQ(DosDelete(path), kDosSharingViolation);
  // Both calls are refused, so it does not matter which of them runs first. 32 is the sharing
  // violation.
  auto r = RunChild([&] {
    rbtest::Report(std::to_string(DosDelete(path)) + " " +
                   std::to_string(DosRename(path, dir / "OTHER.DAT")));
  });
  EXPECT_EQ(r.out, "32 32");
  DosClose(a);
  // Succeeds only because the handle is closed, and shows that the file still has its old name
  // after the refused rename.
  EXPECT_EQ(DosDelete(path), kDosOk);
}

}  // namespace
}  // namespace rbtest
