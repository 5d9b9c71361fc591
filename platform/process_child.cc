// Child programs (process_child.h).
//
// A start that fails after the fork (no such directory, a program that
// cannot be run) is reported through a third pipe, closed on exec: the
// parent reads either the child's errno and the step that failed, or the
// end of the pipe when the exec went through.
#include "platform/process_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace plat {
namespace {

constexpr int kStepChdir = 1, kStepExec = 2, kStepErrorFile = 3;
constexpr int kChildFailed = 127;  // the child's exit code when its start failed

struct StartFailure {
  int step;
  int error;
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The child's environment: this program's, with the ChildSpec's settings put in.
std::vector<std::string> ChildEnvironment(const ChildSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : spec.env) {
      replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : spec.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(int in, int out, int report, const ChildSpec& spec,
                           char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);  // ignored here; the child decides for itself
  dup2(in, 0);
  dup2(out, 1);
  // Every other descriptor of this program is closed at the exec (the
  // report pipe too, which tells the parent the exec went through).
  syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  StartFailure f{0, 0};
  const int err = spec.errorFile.empty()
                      ? 2
                      : open(spec.errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (err < 0 || dup2(err, 2) < 0) {
    f = {kStepErrorFile, errno};
  } else if (!spec.dir.empty() && chdir(spec.dir.c_str()) != 0) {
    f = {kStepChdir, errno};
  } else {
    execve(argv[0], argv, envp);
    f = {kStepExec, errno};
  }
  ssize_t ignored = write(report, &f, sizeof f);
  (void)ignored;
  _exit(kChildFailed);
}

}  // namespace

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseAll();
}

void ChildProgram::CloseAll() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
}

bool ChildProgram::Start(const ChildSpec& spec, std::string* error) {
  int in[2], out[2], report[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> argStrings{spec.program};
  argStrings.insert(argStrings.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> envStrings = ChildEnvironment(spec);
  std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
  const pid_t pid = fork();
  if (pid == 0) RunChild(in[0], out[1], report[1], spec, argv.data(), envp.data());
  close(in[0]);
  close(out[1]);
  close(report[1]);
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    close(in[1]);
    close(out[0]);
    close(report[0]);
    return false;
  }
  StartFailure f{0, 0};
  ssize_t got;
  while ((got = read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
  reaped_ = false;
  if (got == static_cast<ssize_t>(sizeof f)) {
    const std::string what = f.step == kStepChdir     ? "cannot change to " + spec.dir
                             : f.step == kStepErrorFile ? "cannot write " + spec.errorFile
                                                        : "cannot run " + spec.program;
    *error = what + ": " + std::strerror(f.error);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    pid_ = -1;
    CloseAll();
    return false;
  }
  SetNonBlocking(in_);
  SetNonBlocking(out_);
  return true;
}

size_t ChildProgram::ReadOutput(uint8_t* buf, size_t max) {
  if (out_ < 0 || max == 0) return 0;
  for (;;) {
    const ssize_t n = read(out_, buf, max);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    close(out_);  // the end of its output, or an error that ends it
    out_ = -1;
    return 0;
  }
}

size_t ChildProgram::WriteInput(const uint8_t* p, size_t n) {
  if (in_ < 0 || n == 0) return 0;
  for (;;) {
    const ssize_t w = write(in_, p, n);
    if (w > 0) return static_cast<size_t>(w);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    close(in_);  // the child closed its end (EPIPE)
    in_ = -1;
    return 0;
  }
}

bool ChildProgram::Ended(ChildEnd* end) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != pid_) return false;
    reaped_ = true;
    end_.exited = WIFEXITED(status);
    end_.code = end_.exited ? WEXITSTATUS(status) : 0;
    end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  *end = end_;
  return true;
}

// The wait blocks on the child's process descriptor (readable once it has
// ended), so it costs no polling; a host without one does not wait.
bool ChildProgram::AwaitEnd(int maxMs, ChildEnd* end) {
  if (pid_ <= 0) return false;
  if (Ended(end)) return true;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, maxMs) < 0 && errno == EINTR) {
    }
    close(pidfd);
  }
  return Ended(end);
}

void ChildProgram::Stop(int graceMs) {
  ChildEnd end;
  if (pid_ <= 0 || Ended(&end)) return;
  kill(pid_, SIGTERM);
  if (!AwaitEnd(graceMs, &end)) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    end_ = ChildEnd{false, 0, SIGKILL};
  }
}

}  // namespace plat
