// One side of a comparison in a process of its own, so that its memory is
// its own: RunInChild forks, runs the body in the child and hands back what
// the body filled in, with the child's resident memory before the body and
// at its peak.
//
// The child starts as a copy of the caller (the rows it prepared included),
// so the figure that tells a side's memory is the peak less the resident
// memory at the start: what the side itself made resident (its caches, its
// map, its heap).  The peak is the high-water mark of the child's resident
// set, reset when the child starts (Linux: /proc/self/clear_refs); where it
// cannot be reset, the whole peak since the fork is taken, which can only
// make the figure larger.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

namespace rbbench {

struct ChildMemory {
  double startMiB = 0;  // resident when the body began
  double peakMiB = 0;   // the most resident at any time while it ran
  double OwnMiB() const { return peakMiB > startMiB ? peakMiB - startMiB : 0; }
};

namespace detail {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when absent.
inline double StatusMiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;  // kB
  }
  return 0;
}

inline void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

inline bool WriteAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

inline bool ReadAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace detail

// Runs body(result) in a child; the program stops (exit 1, the child's
// message on stderr) when the child fails.  T is copied through a pipe and
// must be trivially copyable.
template <class T, class Body>
T RunInChild(const char* what, ChildMemory* memory, Body&& body) {
  static_assert(std::is_trivially_copyable_v<T>);
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    ::close(fds[0]);
    struct {
      T result;
      ChildMemory memory;
    } out{};
    detail::ResetPeak();
    out.memory.startMiB = detail::StatusMiB("VmRSS");
    body(out.result);
    out.memory.peakMiB = detail::StatusMiB("VmHWM");
    std::fflush(nullptr);
    ::_exit(detail::WriteAll(fds[1], &out, sizeof out) ? 0 : 1);
  }
  ::close(fds[1]);
  struct {
    T result;
    ChildMemory memory;
  } in{};
  const bool got = detail::ReadAll(fds[0], &in, sizeof in);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: the child that ran it failed\n", what);
    std::exit(1);
  }
  if (memory != nullptr) *memory = in.memory;
  return in.result;
}

}  // namespace rbbench
