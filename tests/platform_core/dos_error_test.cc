// What a caller of the file services gets when the host refuses a call: the
// DOS error number, and for a device or medium fault the critical error the
// handler is asked about first.  The host's refusals are injected where this
// machine cannot produce them (a full disk, a failing medium, a server gone).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "platform/dos_error.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

std::vector<CriticalError> g_asked;

CriticalAction FailAndNote(const CriticalError& e) {
  g_asked.push_back(e);
  return CriticalAction::Fail;
}

class HostRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asked.clear();
    previous_ = SetCriticalHandler(FailAndNote);
    rbtest::WriteHostFile(path_, "0123456789");
    ASSERT_EQ(DosOpen(path_, kModeRWShared, &h_), kDosOk);
  }
  void TearDown() override {
    DosClose(h_);
    plat::testing::ResetFaults();
    SetCriticalHandler(previous_);
  }
  rbtest::TempDir dir_;
  std::string path_ = dir_ / "HOST.DAT";
  DosHandle h_ = kNoHandle;
  CriticalHandler previous_ = nullptr;
};

enum class Call { kRead, kWrite, kCommit };

DosErr Make(Call call, DosHandle h) {
  char buf[4] = {};
  uint16_t n = 0;
  switch (call) {
    case Call::kRead: return DosRead(h, buf, sizeof buf, &n);
    case Call::kWrite: return DosWrite(h, "abc", 3, &n);
    case Call::kCommit: return DosCommit(h);
  }
  return kDosOk;
}

void Inject(Call call, int err) {
  switch (call) {
    case Call::kRead: plat::testing::FailNthRead(1, err); break;
    case Call::kWrite: plat::testing::FailNthWrite(1, err); break;
    case Call::kCommit: plat::testing::FailNthCommit(1, err); break;
  }
}

// Refusals that are no fault of a device (here met by a commit): the call
// fails at once with the DOS number, and the critical-error handler is not
// asked.
TEST_F(HostRefusal, PlainRefusalsFailWithTheirDosNumber) {
  struct Case {
    int err;
    DosErr dos;
  };
  const Case cases[] = {
      {ENOSPC, kDosDiskFull},         {EACCES, kDosAccessDenied},
      {EISDIR, kDosAccessDenied},     {EBADF, kDosInvalidHandle},
      {EMFILE, kDosTooManyOpenFiles}, {ENOENT, kDosFileNotFound},
      {ENOTDIR, kDosPathNotFound},    {EXDEV, kDosNotSameDevice},
      {EEXIST, kDosFileExists},
      {12345, kDosGeneralFailure},  // a number the host table does not know
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    g_asked.clear();
    Inject(Call::kCommit, c.err);
    EXPECT_EQ(Make(Call::kCommit, h_), c.dos);
    EXPECT_TRUE(g_asked.empty());
    plat::testing::ResetFaults();
  }
}

// A write to a full disk is no error, as DOS reports it: it moves fewer
// bytes (here none), and the caller tells the disk full by the count.
TEST_F(HostRefusal, AFullDiskIsAShortWrite) {
  for (const int err : {ENOSPC, EDQUOT, EFBIG}) {
    SCOPED_TRACE(err);
    plat::testing::FailNthWrite(1, err);
    uint16_t n = 99;
    EXPECT_EQ(DosWrite(h_, "abc", 3, &n), kDosOk);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(g_asked.empty());
    plat::testing::ResetFaults();
  }
}

// Device, medium and network faults: the handler is asked with the code,
// extended error and class DOS would give; its Fail makes the call fail
// with 83.
TEST_F(HostRefusal, FaultsAskTheHandlerWithTheirCodes) {
  struct Case {
    int err;
    Call call;
    uint8_t code;
    uint16_t ext;
    uint8_t cls;
  };
  const Case cases[] = {
      {EIO, Call::kRead, kCritReadFault, kDosReadFault, kClassMedia},
      {EIO, Call::kWrite, kCritWriteFault, kDosWriteFault, kClassMedia},
      {EIO, Call::kCommit, kCritGeneralFailure, kDosGeneralFailure, kClassMedia},
      {ENXIO, Call::kRead, kCritDriveNotReady, kDosNotReady, kClassTemporary},
      {ENOMEDIUM, Call::kRead, kCritDriveNotReady, kDosNotReady, kClassTemporary},
      {EROFS, Call::kWrite, kCritWriteProtect, kDosWriteProtect, kClassMedia},
      {ESTALE, Call::kRead, kCritGeneralFailure, kDosNetNameDeleted, kClassTemporary},
      {ETIMEDOUT, Call::kRead, kCritGeneralFailure, kDosUnexpectedNetError, kClassTemporary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    g_asked.clear();
    Inject(c.call, c.err);
    EXPECT_EQ(Make(c.call, h_), kDosFailOnInt24);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].code, c.code);
    EXPECT_EQ(g_asked[0].extendedError, c.ext);
    EXPECT_EQ(g_asked[0].errorClass, c.cls);
    plat::testing::ResetFaults();
  }
}

// Another handle's lock is a conflict, never a critical error: 33 at once.
TEST_F(HostRefusal, ALockConflictIsNoCriticalError) {
  DosHandle other = kNoHandle;
  ASSERT_EQ(DosOpen(path_, kModeRWShared, &other), kDosOk);
  ASSERT_EQ(DosLock(other, 0, 4), kDosOk);
  EXPECT_EQ(DosLock(h_, 0, 4), kDosLockViolation);
  EXPECT_TRUE(g_asked.empty());
  DosClose(other);
}

}  // namespace
}  // namespace rbtest
