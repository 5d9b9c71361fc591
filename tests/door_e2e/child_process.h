// A program run as a child process with its standard input and output on
// pipes, driven like a user at a terminal: wait for a text, type a reply.
// Waits are bounded by a real-time guard so a faulty program fails the test
// instead of hanging it.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace rbtest {

class ChildProcess {
 public:
  // Starts program with args in dir, with extra environment entries NAME=VALUE.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::vector<std::string>& env = {});
  ~ChildProcess();

  // Reads output until text appears after what earlier Expects matched;
  // false when the program ended or guardMs passed first.
  bool Expect(const std::string& text, int guardMs = 20000);
  void Send(const std::string& text);
  // Takes whatever output is there now, without waiting.
  void Drain() {
    while (ReadSome(0)) {
    }
  }
  // Closes its input, reads the rest of its output and returns its exit code
  // (-1 when it did not end within the guard, -2 when killed by a signal).
  int Finish(int guardMs = 20000);

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int timeoutMs);  // false at end of output or time-out

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string output_;
  std::size_t matched_ = 0;
};

}  // namespace rbtest
