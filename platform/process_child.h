// Programs this one starts and looks after: the door that rbnode runs for a
// board in a DOS emulator.
//
// The child's standard input and output are pipes to this program (both
// non-blocking on this side); its standard error is this program's, or a
// file.  The
// child gets this program's environment with the ChildSpec's settings put
// in, its own directory, default signal handling and no descriptor of this
// program's but the three.  Nothing here waits for the child to do
// something: the owner watches OutputFd() in its waits and asks Ended()
// after each wake-up.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

struct ChildSpec {
  std::string program;            // the file to run; PATH is not searched
  std::vector<std::string> args;  // after the program's name
  std::string dir;                // where it starts; "" = this program's directory
  std::vector<std::pair<std::string, std::string>> env;  // NAME, VALUE set for it
  std::string errorFile;  // its standard error appended here; "" = this program's
};

// How a child ended: its exit code, or the signal that killed it.
struct ChildEnd {
  bool exited = false;
  int code = 0;    // when exited
  int signal = 0;  // when not
};

class ChildProgram {
 public:
  ChildProgram() = default;
  // A child still running is killed (SIGKILL) and reaped.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts the program.  False, with *error saying why ("cannot run
  // /usr/bin/rbdoor: No such file or directory", "cannot change to
  // /srv/bbs/node1: ..."), when it could not be started: a failed start is
  // told here, never as an exit code of a child that ran nothing.
  bool Start(const ChildSpec& spec, std::string* error);
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The child's standard output: readable when it wrote something or ended
  // it (-1 once its end has been read).
  int OutputFd() const { return out_; }
  // What it wrote that is there now: the count, 0 when nothing is (or it has
  // ended its output: OutputEnded()).
  size_t ReadOutput(uint8_t* buf, size_t max);
  bool OutputEnded() const { return out_ < 0; }

  // Writes to its standard input what fits now; the count taken (0 when the
  // pipe is full, or closed because the child is gone).
  size_t WriteInput(const uint8_t* p, size_t n);

  // True once the child has ended (it is reaped then); *end says how.
  bool Ended(ChildEnd* end);
  // The same, blocking until it ends or maxMs have passed.
  bool AwaitEnd(int maxMs, ChildEnd* end);
  // Asks it to end (SIGTERM), waits up to graceMs for it, then kills it.
  void Stop(int graceMs);

 private:
  void CloseAll();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
  ChildEnd end_;
};

}  // namespace plat
