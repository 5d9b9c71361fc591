// A second station for the multi-process tests: a worker program started
// with fork/exec and driven line by line through two pipes.  Every command
// line sent gets exactly one reply line; Send blocks on the pipe until it
// arrives (no polling, no sleeping).
//
// Ownership: a Peer owns its child process; the destructor closes the pipes
// (the worker ends at end of input) and reaps the child, killing it with
// SIGKILL first when it has not ended by then.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"  // MakeTempDir, RemoveTree

namespace rbtest {

class Peer {
 public:
  // Starts `program` with `args` and the extra environment `env`.
  // Starts `program` with `args` and the extra environment `env`, in the
  // directory `cwd` when given.
  Peer(const std::string& program, const std::vector<std::string>& args,
       const std::map<std::string, std::string>& env = {}, const std::string& cwd = "");
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends one command line and returns the reply line ("" when the worker
  // ended instead of answering).
  std::string Send(const std::string& line);
  // Sends a signal (SIGKILL to crash it) and reaps the child.
  void Kill(int sig);
  // Closes the worker's input and waits for its end; returns the exit status
  // as waitpid reports it (WIFEXITED/WIFSIGNALED apply).
  int Finish();
  bool Alive() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;  // bytes read past the last reply line
};

// Path of a program built in the build tree (RB_BINARY_DIR/<relative>).
std::string BuiltProgram(const std::string& relative);

}  // namespace rbtest
