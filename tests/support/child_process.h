// Child processes for tests: programs started with their standard streams
// on pipes, shell command lines run to their end, and functions run in a
// forked child.  Waits are bounded or block on a pipe; nothing sleeps.
#pragma once
#include <sys/types.h>

#include <cstdio>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rbtest {

// What to start: program (a path, or a name looked up in PATH when search)
// with args after argv[0], extra environment NAME=VALUE settings, and the
// directory to start in ("" for this one).  Its standard input comes from
// a pipe when pipeIn (else it is this process's); its standard output goes
// to a pipe, with standard error too when errToOut, else into the file
// errFile (created or emptied) when that is given.
struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;
  bool search = false;
  bool pipeIn = true;
  bool errToOut = false;
  std::string errFile;
};

// A started child: its id, the write end of its input (-1 when not piped)
// and the read end of its output.  pid is -1 when the pipes or the fork
// failed.  A child that cannot change directory or create errFile ends
// with 126, one that cannot be run with 127.
struct Spawned {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};
Spawned Spawn(const SpawnOptions& how);

// Reaps pid, killing it with SIGKILL first when it has not ended yet.
void KillIfRunning(pid_t pid);

// One read of what fd has (waiting up to timeoutMs), appended to into: the
// number of bytes read, 0 when nothing came in time, -1 at the end of
// output.
int ReadAvailable(int fd, int timeoutMs, std::string& into);

// "NAME=VALUE" as the pair Spawn takes.
std::pair<std::string, std::string> EnvSetting(const std::string& nameValue);

// s in single quotes for the shell, any quote in it kept.
std::string Quoted(const std::string& s);

// A shell command line run to its end: its exit code (-1 when it did not
// exit) and its standard output.
struct CommandRun {
  int code = -1;
  std::string out;
};
CommandRun RunCommand(const std::string& command);
// The same for a program started as how says, with its input at its end
// from the start (an empty pipe).
CommandRun RunToEnd(SpawnOptions how);
// The rest of what a command opened with popen writes, and its exit code
// once pclose has reaped it.
CommandRun ReadToEnd(FILE* command);
// The exit code of a shell command line (-1 when it did not exit).
int RunStatus(const std::string& command);

struct ChildResult {
  bool exited = false;  // else killed by a signal
  int code = 0;         // exit code, or the signal number
  std::string out;      // what the child wrote to its report fd
  std::string err;      // what it wrote to standard error
};

// Runs body in a forked child with report_fd open for writing (see Report).
// The child ends with _exit(0) when body returns.  If wait_for is not empty,
// go(pid) is called once the child has reported that many bytes (the parent
// blocks reading, never sleeps); a child that calls AwaitGo waits there
// until go has returned (at once when there is no go).
ChildResult RunChild(const std::function<void()>& body,
                     const std::function<void(int pid)>& go = nullptr, size_t wait_for = 0);
// Writes text to the report fd of the running child.
void Report(const std::string& text);
// In the child of RunChild: blocks until the parent's go has returned.
void AwaitGo();

}  // namespace rbtest
