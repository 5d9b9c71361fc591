// Critical errors through injected host faults: what the handler is told,
// what each answer does, and the fault hooks themselves.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// Injects host errors into reads and writes and checks the DOS result, the byte count and what the
// critical-error handler was told. Recorder notes each error in g_seen and answers with g_answer;
// the fixture resets both and installs it before opening a ten-byte file. A test therefore sets
// its answer and its fault first, then makes the call. Answers or faults that end the program run
// in a child process, whose exit and output the parent examines.
std::vector<CriticalError> g_seen;
CriticalAction g_answer = CriticalAction::Fail;

// Reads g_answer at each call, so a test can change the answer after SetUp has installed the
// handler.
CriticalAction Recorder(const CriticalError& e) {
  g_seen.push_back(e);
  return g_answer;
}

class CriticalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_answer = CriticalAction::Fail;
    previous_ = SetCriticalHandler(Recorder);
    rbtest::WriteHostFile(path, "0123456789");
    ASSERT_EQ(DosOpen(path, kModeRWShared, &h), kDosOk);
  }
  void TearDown() override {
    DosClose(h);
    // A test can end with injected failures unspent, such as the run of 100; they must not hit the
    // next test's calls.
    plat::testing::ResetFaults();
    SetCriticalHandler(previous_);
  }
  TempDir dir;
  // Built from dir, so it has to be declared after it: members are initialised in declaration
  // order.
  std::string path = dir / "CRIT.DAT";
  DosHandle h = kNoHandle;
  CriticalHandler previous_ = nullptr;
};

TEST_F(CriticalErrorTest, WriteFaultReachesTheHandlerAndFailGives83) {
  plat::testing::FailNthWrite(1, EIO);
  // Preset to 99 so that the 0 checked below must have been stored by the failing call.
  uint16_t n = 99;
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosFailOnInt24);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].code, kCritWriteFault);
  EXPECT_EQ(g_seen[0].extendedError, kDosWriteFault);
  EXPECT_EQ(g_seen[0].errorClass, kClassMedia);
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosOk);  // only the one write was hit
  EXPECT_EQ(n, 3);
}

TEST_F(CriticalErrorTest, HostFaultsGiveTheirCodes) {
  struct Case {
    int err;
    uint8_t code;
    uint16_t ext;
    uint8_t cls;
  };
  const Case cases[] = {
      {EIO, kCritReadFault, kDosReadFault, kClassMedia},
      {ENXIO, kCritDriveNotReady, kDosNotReady, kClassTemporary},
      {ESTALE, kCritGeneralFailure, kDosNetNameDeleted, kClassTemporary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Cleared for each case, since the size check below expects exactly one entry.
    g_seen.clear();
    plat::testing::FailNthRead(1, c.err);
    char buf[4];
    uint16_t n;
    EXPECT_EQ(DosRead(h, buf, 4, &n), kDosFailOnInt24);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].code, c.code);
    EXPECT_EQ(g_seen[0].extendedError, c.ext);
    EXPECT_EQ(g_seen[0].errorClass, c.cls);
  }
}

TEST_F(CriticalErrorTest, RetryRepeatsTheHostCallABoundedNumberOfTimes) {
  g_answer = CriticalAction::Retry;
  plat::testing::FailNthWrite(1, EIO, 2);  // two failing attempts, then the medium is back
  uint16_t n;
  // Attempts one and two fail and each asks the handler; the third succeeds, which makes two
  // entries. The bytes land at offset 0, so the failed attempts did not move the file position.
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(rbtest::ReadHostFile(path), "abc3456789");

  g_seen.clear();
  plat::testing::FailNthWrite(1, EIO, 100);  // never comes back
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosFailOnInt24);
  // One question for the first attempt and one for each retry; after that a further Retry answer
  // counts as Fail.
  EXPECT_EQ(g_seen.size(), size_t{1 + kMaxCriticalRetries});
}

TEST_F(CriticalErrorTest, IgnoreMovesNoBytesAndSucceeds) {
  g_answer = CriticalAction::Ignore;
  plat::testing::FailNthWrite(1, EIO);
  uint16_t n = 99;
  // The call reports success, so only the count of 0 tells the caller that nothing was written.
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rbtest::ReadHostFile(path), "0123456789");
}

TEST_F(CriticalErrorTest, FullDiskIsAShortWriteNotACriticalError) {
  plat::testing::FailNthWrite(1, ENOSPC);
  uint16_t n = 99;
  // The answer is still Fail here, so asking the handler would have turned this into an error.
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosOk);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(CriticalErrorTest, ALockConflictIsNotACriticalError) {
  DosHandle other;
  ASSERT_EQ(DosOpen(path, kModeRWShared, &other), kDosOk);
  ASSERT_EQ(DosLock(other, 0, 1), kDosOk);
  // Both handles belong to this process, and their locks still conflict.
  EXPECT_EQ(DosLock(h, 0, 1), kDosLockViolation);
  EXPECT_TRUE(g_seen.empty());
  DosClose(other);
}

TEST_F(CriticalErrorTest, TheDefaultHandlerFails) {
  SetCriticalHandler(nullptr);  // back to the default
  plat::testing::FailNthWrite(1, EIO);
  uint16_t n;
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosFailOnInt24);
  // The same call puts Recorder back and returns the handler it replaces.
  EXPECT_NE(SetCriticalHandler(Recorder), Recorder);  // the previous one was the default
}

CriticalAction AbortAll(const CriticalError&) { return CriticalAction::Abort; }

TEST_F(CriticalErrorTest, AbortEndsTheProgramThroughTheExitChain) {
  auto r = RunChild([&] {
    AddExitProc([] { rbtest::Report("chain ran"); });
    SetCriticalHandler(AbortAll);
    DosHandle k;
    if (DosOpen(path, kModeRWShared, &k) != kDosOk) return;
    plat::testing::FailNthWrite(1, EIO);
    uint16_t n;
    DosWrite(k, "x", 1, &n);
    // Must not be reached: the output checked below holds the exit procedure's text alone.
    rbtest::Report("returned");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 160);  // 150 + write fault
  EXPECT_EQ(r.out, "chain ran");
  EXPECT_EQ(r.err.rfind("Runtime error 160: ", 0), 0u) << r.err;
}

TEST_F(CriticalErrorTest, KillAtNthWriteKeepsWhatWasWrittenBefore) {
  auto r = RunChild([&] {
    DosHandle k;
    if (DosOpen(path, kModeRWShared, &k) != kDosOk) return;
    uint64_t before = plat::testing::WriteCount();
    // The second write is cut after 2 bytes: "AB" and then "CD" replace "0123", leaving
    // "ABCD456789".
    plat::testing::KillAtNthWrite(2, 2);
    uint16_t n;
    DosWrite(k, "AB", 2, &n);    // reaches the file
    DosWrite(k, "CDEF", 4, &n);  // only "CD" does, then the process dies
    rbtest::Report("survived " + std::to_string(plat::testing::WriteCount() - before));
  });
  EXPECT_FALSE(r.exited);
  // For a child that was killed, code holds the signal number.
  EXPECT_EQ(r.code, SIGKILL);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(rbtest::ReadHostFile(path), "ABCD456789");
}

TEST_F(CriticalErrorTest, CountersCountCalls) {
  // The counters run on across tests, so only differences are compared.
  uint64_t w = plat::testing::WriteCount(), rd = plat::testing::ReadCount();
  uint16_t n;
  char c;
  DosWrite(h, "a", 1, &n);
  // A write of no bytes still counts as a call.
  DosWrite(h, nullptr, 0, &n);
  DosRead(h, &c, 1, &n);
  EXPECT_EQ(plat::testing::WriteCount() - w, 2u);
  EXPECT_EQ(plat::testing::ReadCount() - rd, 1u);
}

}  // namespace
}  // namespace rbtest
