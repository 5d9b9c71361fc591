// Child programs: their output, input, exit code or signal, a start that
// fails, the environment and directory they get, and what they do not get
// from this program (its descriptors, its ignored SIGPIPE).
#include "platform/process_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Runs real programs, mostly /bin/sh scripts, through plat::ChildProgram and checks what they send
// back, how they end and what they were given. Shell builds the spec for a script, Start launches
// it or tells why it could not, and ReadToEnd collects the output before it waits for the end,
// since a child stuck writing output that nobody reads could not exit. The tests of the
// environment and of SIGPIPE change this process's own state before Start and undo it afterwards.
struct Ran {
  std::string out;
  // code is meaningful when exited is true, signal when a signal ended the child.
  plat::ChildEnd end;
};

// Reads the child's output to its end, then reaps it (both blocking, bounded).
Ran ReadToEnd(plat::ChildProgram& c) {
  Ran r;
  while (!c.OutputEnded()) {
    pollfd p{c.OutputFd(), POLLIN, 0};
    // The ten seconds apply to each wait, not to the whole output. poll also returns when the
    // writing end is closed, so the end of the output does not cost a timeout.
    if (poll(&p, 1, 10000) <= 0) break;
    uint8_t buf[256];
    r.out.append(reinterpret_cast<char*>(buf), c.ReadOutput(buf, sizeof buf));
  }
  EXPECT_TRUE(c.AwaitEnd(10000, &r.end));
  return r;
}

// The fields go by position: program, arguments, directory, environment changes, file for standard
// error.
plat::ChildSpec Shell(const std::string& script) { return {"/bin/sh", {"-c", script}, "", {}, ""}; }

TEST(ChildProgram, OutputInputAndExitCode) {
  plat::ChildProgram c;
  std::string error;
  ASSERT_TRUE(c.Start(Shell("echo hello; read line; echo \"got $line\"; exit 3"), &error)) << error;
  const std::string typed = "abc\n";
  // Written before the output is read; the script's read takes the line once it sees the newline.
  EXPECT_EQ(c.WriteInput(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()), typed.size());
  const Ran r = ReadToEnd(c);
  EXPECT_EQ(r.out, "hello\ngot abc\n");
  EXPECT_TRUE(r.end.exited);
  EXPECT_EQ(r.end.code, 3);
}

TEST(ChildProgram, AStartThatFailsIsToldByTheStart) {
  rbtest::TempDir dir("child");
  const struct {
    const char* name;
    plat::ChildSpec spec;
    std::string error;
  } cases[] = {
      {"no such program", {dir / "rbdoor", {}, "", {}, ""},
       "cannot run " + (dir / "rbdoor") + ": No such file or directory"},
      {"not a program", {dir.path(), {}, "", {}, ""}, "cannot run " + dir.path() + ": Permission denied"},
      {"no such directory", {"/bin/sh", {"-c", "true"}, dir / "node9", {}, ""},
       "cannot change to " + (dir / "node9") + ": No such file or directory"},
      {"an error file it cannot write", {"/bin/sh", {"-c", "true"}, "", {}, dir / "no/such/log"},
       "cannot write " + (dir / "no/such/log") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ChildProgram child;
    std::string error;
    EXPECT_FALSE(child.Start(c.spec, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(child.Started());
  }
}

TEST(ChildProgram, ItsEnvironmentDirectoryAndStandardError) {
  rbtest::TempDir dir("child");
  ::setenv("RB_CHILD_KEPT", "kept", 1);
  ::setenv("RB_CHILD_SET", "old", 1);
  plat::ChildProgram c;
  std::string error;
  // The three variables cover the three cases: one inherited from this process, one inherited but
  // replaced by the spec, and one that only the spec sets.
  ASSERT_TRUE(c.Start({"/bin/sh",
                       {"-c", "echo \"$RB_CHILD_KEPT $RB_CHILD_SET $RB_CHILD_NEW $(pwd)\"; echo oops >&2"},
                       dir.path(),
                       {{"RB_CHILD_SET", "new"}, {"RB_CHILD_NEW", "added"}},
                       dir / "err.log"},
                      &error))
      << error;
  EXPECT_EQ(ReadToEnd(c).out, "kept new added " + dir.path() + "\n");
  // ReadToEnd has already waited for the child's end, so the error file is complete by now.
  EXPECT_EQ(rbtest::ReadHostFile(dir / "err.log"), "oops\n");
  ::unsetenv("RB_CHILD_KEPT");
  ::unsetenv("RB_CHILD_SET");
}

TEST(ChildProgram, GetsNoneOfThisProgramsDescriptorsNorItsIgnoredSigpipe) {
  const int leak = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leak, 0);
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
  // inherit this unless the start resets it.
  sigaction(SIGPIPE, &ignore, &old);
  plat::ChildProgram c;
  std::string error;
  // The shell's own descriptors are 0, 1 and 2; ls adds one for the listing.
  ASSERT_TRUE(c.Start(Shell("ls /proc/self/fd | wc -l; grep SigIgn /proc/self/status"), &error));
  const Ran r = ReadToEnd(c);
  sigaction(SIGPIPE, &old, nullptr);
  ::close(leak);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "4") << r.out;
  // The line has the form "SigIgn:", a tab and a hexadecimal mask; stoul skips the tab.
  const std::string ignored = r.out.substr(r.out.find(':') + 1);
  const unsigned long mask = std::stoul(ignored, nullptr, 16);
  // Signal N has bit N - 1 in the mask, so SIGPIPE, 13, is bit 12 or 0x1000.
  EXPECT_EQ(mask & (1ul << (SIGPIPE - 1)), 0ul) << "SIGPIPE at its default in the child";
}

TEST(ChildProgram, StopAndTheSignalThatEndedIt) {
  plat::ChildProgram c;
  std::string error;
  // exec puts sleep in the shell's place, so the signal reaches sleep itself and not a shell
  // waiting for it.
  ASSERT_TRUE(c.Start(Shell("exec sleep 60"), &error));
  plat::ChildEnd end;
  EXPECT_FALSE(c.Ended(&end));
  c.Stop(10000);  // SIGTERM ends it at once
  ASSERT_TRUE(c.Ended(&end));
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGTERM);
}

}  // namespace
