/*
 * Runs a test body in a forked child and hands back its exit status, reported text and standard
 * error. The child writes through Report into one pipe and its standard error into another; the
 * parent reads both to their end, then reaps the child. Report works only once RunChild has set
 * the descriptor in the child.
 */
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace rbtest {
namespace {

int g_reportFd = -1;

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

}  // namespace

void Report(const std::string& text) {
  if (g_reportFd >= 0) {
    ssize_t r = ::write(g_reportFd, text.data(), text.size());
    (void)r;
  }
}

ChildResult RunChild(const std::function<void()>& body, const std::function<void(int)>& go,
                     size_t wait_for) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::close(err[0]);
    ::dup2(err[1], STDERR_FILENO);
    g_reportFd = out[1];
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  ChildResult r;
  if (go) {
    while (r.out.size() < wait_for) {
      char c;
      // The child ended before reporting enough; go is still called.
      if (::read(out[0], &c, 1) != 1) break;
      r.out.push_back(c);
    }
    go(pid);
  }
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
