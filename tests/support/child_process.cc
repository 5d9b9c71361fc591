/*
 * Starts programs, shell lines and forked functions, and collects their output and exit status.
 * Spawn hands its caller the pid and the pipe ends, which ReadAvailable then reads; RunToEnd goes
 * through that whole cycle itself. RunChild forks without an exec, and its child reaches the
 * parent through two file-scope descriptors that Report and AwaitGo use.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace rbtest {
namespace {

// Set only in RunChild's forked child; at -1 Report writes nothing.
int g_reportFd = -1;
int g_goFd = -1;  // the child's end of the pipe the parent closes after go

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

void CloseBoth(int p[2]) {
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace

Spawned Spawn(const SpawnOptions& how) {
  Spawned s;
  int in[2] = {-1, -1}, out[2];
  // O_CLOEXEC shuts the original pipe ends at exec, while the dup2 copies on 0, 1 and 2 stay open.
  // Without it the program would hold the write end of its own input and never see that input end.
  if (how.pipeIn && ::pipe2(in, O_CLOEXEC) != 0) return s;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    if (how.pipeIn) CloseBoth(in);
    return s;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (how.pipeIn) CloseBoth(in);
    CloseBoth(out);
    return s;
  }
  if (pid == 0) {
    if (how.pipeIn) ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (how.errToOut) {
      ::dup2(out[1], 2);
    } else if (!how.errFile.empty()) {
      const int err = ::open(how.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // _exit skips the exit handlers and stdio buffers copied from the parent.
      if (err < 0) ::_exit(126);
      ::dup2(err, 2);
    }
    for (const auto& [name, value] : how.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!how.cwd.empty() && ::chdir(how.cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(how.program.c_str()));
    for (const std::string& a : how.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (how.search) {
      ::execvp(argv[0], argv.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  if (how.pipeIn) {
    ::close(in[0]);
    s.in = in[1];
    ::signal(SIGPIPE, SIG_IGN);  // a child that has ended fails the write instead
  }
  ::close(out[1]);
  // The parent's write end is closed first, or reading s.out would never reach its end.
  s.out = out[0];
  s.pid = pid;
  return s;
}

void KillIfRunning(pid_t pid) {
  if (pid <= 0) return;
  int status = 0;
  // A result of 0 means still running; a child that has ended is reaped by this very call, so no
  // signal goes to a stale pid.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
}

int ReadAvailable(int fd, int timeoutMs, std::string& into) {
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return 0;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  // A hangup also wakes poll, and the read then returns 0, which is reported as -1 like a read
  // error.
  if (n <= 0) return -1;
  into.append(buf, static_cast<size_t>(n));
  return static_cast<int>(n);
}

std::pair<std::string, std::string> EnvSetting(const std::string& nameValue) {
  // Splits at the first '=', so "A=b=c" gives "A" and "b=c".
  const size_t eq = nameValue.find('=');
  if (eq == std::string::npos) return {nameValue, ""};
  return {nameValue.substr(0, eq), nameValue.substr(eq + 1)};
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandRun RunCommand(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return CommandRun{};
  return ReadToEnd(p);
}

CommandRun ReadToEnd(FILE* p) {
  CommandRun r;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

CommandRun RunToEnd(SpawnOptions how) {
  how.pipeIn = true;
  const Spawned s = Spawn(how);
  CommandRun r;
  if (s.pid < 0) return r;
  ::close(s.in);
  while (ReadAvailable(s.out, -1, r.out) >= 0) {  // 0 only when a signal cut the wait
  }
  ::close(s.out);
  // Reaped only after the output has ended, since a child blocked on a full pipe could not exit.
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

int RunStatus(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void AwaitGo() {
  if (g_goFd < 0) return;
  char c;
  // The parent writes nothing to this pipe, so the read blocks until the parent closes its end.
  while (::read(g_goFd, &c, 1) > 0) {
  }
  ::close(g_goFd);
  g_goFd = -1;
}

void Report(const std::string& text) {
  if (g_reportFd >= 0) {
    ssize_t r = ::write(g_reportFd, text.data(), text.size());
    (void)r;
  }
}

ChildResult RunChild(const std::function<void()>& body, const std::function<void(int)>& go,
                     size_t wait_for) {
  int out[2], err[2], go_pipe[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(go_pipe) != 0)
    throw std::runtime_error("pipe failed");
  std::fflush(nullptr);  // nothing buffered here is written twice by the child
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::close(err[0]);
    ::close(go_pipe[1]);
    ::dup2(err[1], STDERR_FILENO);
    g_reportFd = out[1];
    g_goFd = go_pipe[0];
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(go_pipe[0]);
  ChildResult r;
  if (go) {
    // A child that ends early breaks the loop, and go is still called; its pid is not reaped yet.
    while (r.out.size() < wait_for) {
      char c;
      if (::read(out[0], &c, 1) != 1) break;
      r.out.push_back(c);
    }
    go(pid);
  }
  ::close(go_pipe[1]);
  // The go pipe is closed before draining: a child held in AwaitGo keeps its report pipe open, so
  // the drain would otherwise wait forever.
  r.out += Drain(out[0]);
  r.err = Drain(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return r;
}

}  // namespace rbtest
