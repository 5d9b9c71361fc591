// The registry of wait sources, the blocking wait step and the interrupt hook.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/clock_wait.h"

namespace plat {
namespace {

// Registered sources in order of registration; owned by their registrants.
std::vector<WaitSource*>& Sources() {
  static std::vector<WaitSource*> sources;
  return sources;
}

bool IsRegistered(WaitSource* s) {
  const auto& v = Sources();
  return std::find(v.begin(), v.end(), s) != v.end();
}

InterruptHook g_hook = nullptr;
bool g_inHook = false;  // the hook is running: calls from inside it skip it
bool g_polling = false;  // a round of Poll() is running: waits inside it skip polling

constexpr short kReadable = POLLIN | POLLPRI;
constexpr short kBroken = POLLHUP | POLLERR | POLLNVAL;

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void AddWaitSource(WaitSource* s) {
  if (s != nullptr && !IsRegistered(s)) Sources().push_back(s);
}

void RemoveWaitSource(WaitSource* s) {
  auto& v = Sources();
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

void PollWaitSources() {
  if (g_polling) return;
  g_polling = true;
  const std::vector<WaitSource*> round = Sources();  // Poll() may change the list
  for (WaitSource* s : round) {
    if (IsRegistered(s)) s->Poll();
  }
  g_polling = false;
}

bool WaitOnSources(int timeoutMs) {
  std::vector<pollfd> fds;
  for (WaitSource* s : Sources()) {
    const int fd = s->Fd();
    if (fd >= 0) fds.push_back(pollfd{fd, kReadable, 0});
  }
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
    const int n = poll(fds.data(), fds.size(), static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) {
      if (n == 0 || left == 0) return false;
      continue;  // a signal: wait out the rest
    }
    bool readable = false;
    for (auto& p : fds) {
      if (p.revents & kReadable) readable = true;
      if ((p.revents & kBroken) && !(p.revents & kReadable)) p.fd = -1;  // poll() skips it
    }
    if (readable) return true;
  }
}

InterruptHook SetInterruptHook(InterruptHook hook) {
  InterruptHook old = g_hook;
  g_hook = hook;
  return old;
}

void RunInterruptHook() {
  if (g_hook == nullptr || g_inHook) return;
  g_inHook = true;
  g_hook();
  g_inHook = false;
}

}  // namespace plat
