// The process: the exit chain in every way a program ends, the signals, the
// run-time error stop, the command line and the environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/critical_error.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

void AddReporters() {
  AddExitProc([] { Report("1"); });
  int two = AddExitProc([] { Report("2"); });
  AddExitProc([] { Report("3"); });
  RemoveExitProc(two);
  RemoveExitProc(12345);  // unknown: nothing happens
}

TEST(ExitChain, RunsNewestFirstOnProgramExit) {
  auto r = RunChild([] {
    AddReporters();
    ProgramExit(7);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "31");
}

TEST(ExitChain, RunsOnReturnFromMain) {
  auto r = RunChild([] {
    AddReporters();
    std::exit(0);  // what returning from main() does
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "31");
}

TEST(ExitChain, AProcedureMayEndWithANewCodeAndEachRunsOnce) {
  auto r = RunChild([] {
    AddExitProc([] { Report("a"); });
    AddExitProc([] {
      Report("b");
      ProgramExit(3);
    });
    AddExitProc([] { Report("c"); });
    ProgramExit(9);
  });
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "cba");
}

TEST(ExitChain, RunTimeErrorWritesOneLineAndEndsWithItsCode) {
  auto r = RunChild([] {
    AddExitProc([] { Report("closed"); });
    RunTimeError(101, "disk write error on RBLOG.1");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.err, "Runtime error 101: disk write error on RBLOG.1\n");
  EXPECT_EQ(r.out, "closed");
}

// A program that installs the signal handlers (as a service when asked),
// reports "R", waits for ever and is sent sig; "X" is its exit procedure.
rbtest::ChildResult SignalledWhileWaiting(int sig, bool service) {
  int block[2];
  if (::pipe(block) != 0) return {};
  auto r = RunChild(
      [&] {
        char* argv[] = {const_cast<char*>(service ? "rbmodem" : "rbdoor"), nullptr};
        ProcessStart(1, argv);
        if (service) EndNormallyOnTerm();
        AddExitProc([] { Report("X"); });
        Report("R");
        char c;
        ssize_t n = ::read(block[0], &c, 1);  // a wait that never ends by itself
        (void)n;
        Report("woke");
      },
      [&](int pid) { ::kill(pid, sig); }, 1);
  ::close(block[0]);
  ::close(block[1]);
  return r;
}

class ExitOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(ExitOnSignal, RunsTheChainAndEndsWith128PlusTheSignal) {
  int sig = GetParam();
  auto r = SignalledWhileWaiting(sig, false);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 128 + sig);
  EXPECT_EQ(r.out, "RX");
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitOnSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string("SIG") + sigabbrev_np(p.param);
                         });

// A service (rbmodem) stopped by its manager: SIGTERM ends it normally,
// after the exit chain; the other signals keep their codes.
TEST(ExitOnSignalAsAService, SigtermEndsWithZeroAndTheOthersKeepTheirCodes) {
  for (int sig : {SIGTERM, SIGHUP}) {
    auto r = SignalledWhileWaiting(sig, true);
    EXPECT_TRUE(r.exited) << sigabbrev_np(sig);
    EXPECT_EQ(r.code, sig == SIGTERM ? 0 : 128 + sig) << sigabbrev_np(sig);
    EXPECT_EQ(r.out, "RX") << sigabbrev_np(sig);
  }
}

TEST(ExitChain, AWriteToAPipeWithNoReaderFailsInsteadOfKilling) {
  auto r = RunChild([] {
    ::signal(SIGPIPE, SIG_DFL);  // as a program starts, whatever the test runner set
    char* argv[] = {const_cast<char*>("rbdoor"), nullptr};
    ProcessStart(1, argv);
    AddExitProc([] { Report("X"); });
    int p[2];
    if (::pipe(p) != 0) return;
    ::close(p[0]);  // the reader has gone, as `head` does
    const bool failed = ::write(p[1], "transcript", 10) < 0 && errno == EPIPE;
    Report(failed ? "E" : "?");
    ProgramExit(0);
  });
  EXPECT_TRUE(r.exited) << "killed by signal " << r.code;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "EX");
}

CriticalAction TerminateSelf(const CriticalError&) {
  ::kill(::getpid(), SIGTERM);  // arrives while the write is still in progress
  Report("H");
  return CriticalAction::Fail;
}

TEST(ExitOnSignalInsideAFileService, WaitsForTheServiceToReturn) {
  rbtest::TempDir dir;
  std::string path = dir / "X.DAT";
  auto r = RunChild([&] {
    char* argv[] = {const_cast<char*>("rbdoor"), nullptr};
    ProcessStart(1, argv);
    DosHandle h;
    if (DosCreate(path, 0, &h) != kDosOk) return;
    AddExitProc([h] { Report(DosClose(h) == kDosOk ? "X" : "bad handle"); });
    SetCriticalHandler(TerminateSelf);
    plat::testing::FailNthWrite(1, EIO);
    uint16_t n;
    DosWrite(h, "a", 1, &n);
    Report("returned to the caller");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 128 + SIGTERM);
  EXPECT_EQ(r.out, "HX");
}

TEST(Process, ArgumentsProgramDirAndEnvironment) {
  char a0[] = "rbdoor", a1[] = "/L", a2[] = "/u";
  char* argv[] = {a0, a1, a2, nullptr};
  ProcessStart(3, argv);
  ASSERT_EQ(Args().size(), 2u);
  EXPECT_EQ(Args()[0], "/L");
  EXPECT_EQ(Args()[1], "/u");
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string self(exe, static_cast<size_t>(n));
  EXPECT_EQ(ProgramDir(), self.substr(0, self.rfind('/')));
  ::setenv("WCIRQID", "4", 1);
  EXPECT_EQ(GetEnv("WCIRQID"), "4");
  ::unsetenv("WCIRQID");
  EXPECT_EQ(GetEnv("WCIRQID"), "");
  // ProcessStart installed the signal handlers in this test process too;
  // put the defaults back so the test runner behaves as usual.
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace rbtest
