/*
 * Runs a program over pipes and follows its output as a dialogue. Reads go through ReadSome, which
 * adds to one buffer and closes the pipe when the output ends. Expect searches that buffer from
 * where the last match stopped, so texts must be awaited in the order they appear. Finish comes
 * last, since it closes the input.
 */
#include "tests/door_e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/child_process.h"

namespace rbtest {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& dir, const std::vector<std::string>& env) {
  rbtest::SpawnOptions how;
  how.program = program;
  how.args = args;
  how.cwd = dir;
  for (const std::string& e : env) how.env.push_back(rbtest::EnvSetting(e));
  const rbtest::Spawned s = rbtest::Spawn(how);
  pid_ = s.pid;
  in_ = s.in;
  out_ = s.out;
}

ChildProcess::~ChildProcess() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  rbtest::KillIfRunning(pid_);
}

bool ChildProcess::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  const int n = rbtest::ReadAvailable(out_, timeoutMs, output_);
  if (n < 0) {
    ::close(out_);
    out_ = -1;
  }
  return n > 0;
}

bool ChildProcess::Expect(const std::string& text, int guardMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
  for (;;) {
    const std::size_t at = output_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (MsLeft(deadline) == 0 || !ReadSome(MsLeft(deadline))) {
      // A false read with the output still open and time left is not the end, so the loop goes on.
      if (out_ < 0 || MsLeft(deadline) == 0) return output_.find(text, matched_) != std::string::npos;
    }
  }
}

void ChildProcess::Send(const std::string& text) {
  if (in_ >= 0) {
    ssize_t ignored = ::write(in_, text.data(), text.size());
    (void)ignored;
  }
}

int ChildProcess::Finish(int guardMs) {
  // A child waiting for input now sees its end and can finish; reading on below keeps it from
  // blocking on a full pipe.
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
  while (out_ >= 0 && MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (MsLeft(deadline) == 0) return -1;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);  // the child has closed its output; it is about to end
  }
  // Once reaped, the child's number may be reused, so the destructor must not act on it. On the
  // time-out return above, pid_ stays set for the destructor.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -2;
}

}  // namespace rbtest
