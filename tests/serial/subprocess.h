// Starting and stopping the real peers of the backend tests (socat,
// ser2net, rbmodem, rbcom) and reading their output with bounded waits.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace rbtest {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "" when every program is installed (searched in PATH, then /usr/sbin and
// /sbin, where ser2net lives); otherwise the reason to skip a test that
// needs them.
inline std::string MissingPrograms(const std::vector<std::string>& programs) {
  std::string missing;
  for (const auto& name : programs) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    bool found = false;
    for (size_t at = 0; !found && at <= path.size();) {
      size_t end = path.find(':', at);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(at, end - at);
      found = !dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0;
      at = end + 1;
    }
    if (!found) missing += (missing.empty() ? "" : " ") + name;
  }
  if (missing.empty()) return missing;
  return "needs " + missing + ", not installed (apt-get install " + missing +
         "; scripts/deps.sh installs it)";
}

class Child {
 public:
  // Runs argv[0] (searched in PATH) with extra NAME=VALUE settings;
  // standard output and error come back through out().
  Child(const std::vector<std::string>& argv,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    rbtest::SpawnOptions how;
    how.program = argv.at(0);
    how.args.assign(argv.begin() + 1, argv.end());
    how.env = env;
    how.search = true;
    how.pipeIn = false;
    how.errToOut = true;
    const rbtest::Spawned s = rbtest::Spawn(how);
    pid_ = s.pid;
    out_ = s.out;
  }
  ~Child() {
    Stop();
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until it contains text (true) or timeoutMs pass (false).
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    int64_t end = NowMs() + timeoutMs;
    while (output_.find(text) == std::string::npos) {
      int left = static_cast<int>(end - NowMs());
      if (left <= 0 || !ReadOnce(left)) return output_.find(text) != std::string::npos;
    }
    return true;
  }
  // Reads until the program closes its output, then reaps it; the exit
  // code, or -1 when it did not end in time.
  int Wait(int timeoutMs = 20000) {
    int64_t end = NowMs() + timeoutMs;
    for (;;) {
      int left = static_cast<int>(end - NowMs());
      if (left <= 0) return -1;
      if (!ReadOnce(left)) break;
    }
    // Output closed, or the time is up: then a program still running is
    // left to the destructor to stop.
    int status = 0;
    if (waitpid(pid_, &status, NowMs() >= end ? WNOHANG : 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // One read of what is there (waits up to timeoutMs); false at the end.
  bool ReadOnce(int timeoutMs) { return rbtest::ReadAvailable(out_, timeoutMs, output_) > 0; }
  void Stop() { Terminate(); }
  // Sends SIGTERM and reaps the program: its exit code, 128 + the signal
  // that ended it, or -1 when it was not running.
  int Terminate() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    while (ReadOnce(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int out() const { return out_; }
  const std::string& output() const { return output_; }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// A pseudo-terminal pair from socat with links a and b in dir.
class PtyPair {
 public:
  explicit PtyPair(const std::string& dir)
      : a(dir + "/a"), b(dir + "/b"),
        socat_({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}) {
    ready_ = socat_.WaitFor("starting data transfer loop");
  }
  bool ready() const { return ready_; }
  const std::string a, b;

 private:
  Child socat_;
  bool ready_ = false;
};

}  // namespace rbtest
