// Fault injection state: the call counters and the armed faults.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <utility>
#include <vector>

#include "platform/dos_fault.h"
#include "platform/dos_fault_hooks.h"

namespace plat {
namespace {

// `at` is an absolute counter value: with 10 writes made, arming the 2nd from now stores 12.
struct Armed {
  uint64_t at = 0;  // counter value of the call to hit; 0 = not armed
  int err = 0;
  int attempts = 0;
  int calls = 1;  // how many calls in a row, from `at` on
};

struct FaultState {
  uint64_t writes = 0;
  uint64_t reads = 0;
  uint64_t commits = 0;
  Armed writeFault;
  Armed readFault;
  Armed commitFault;
  uint64_t killAt = 0;  // 0 = not armed
  uint16_t keepBytes = 0;
  uint64_t signalAtWrite = 0;  // 0 = not armed
  uint64_t signalAtRead = 0;
  int signal = 0;
  uint64_t powerLossAt = 0;  // 0 = not armed
};

FaultState g_faults;

// The power-loss model: for every file written since the model was armed
// and not committed since, its bytes as of its last commit (or the arming)
// and a handle of its own to put them back through.
struct Unsynced {
  int fd = -1;
  std::vector<uint8_t> bytes;
};
std::map<std::pair<dev_t, ino_t>, Unsynced> g_unsynced;

bool FileKey(int fd, std::pair<dev_t, ino_t>* key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  *key = {st.st_dev, st.st_ino};
  return true;
}

// Keeps what the file holds before its first write since its last commit.
void RememberUnsynced(int fd) {
  std::pair<dev_t, ino_t> key;
  if (!FileKey(fd, &key) || g_unsynced.count(key) != 0) return;
  Unsynced u;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  u.bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < u.bytes.size()) {
    const ssize_t r = ::pread(fd, u.bytes.data() + got, u.bytes.size() - got,
                              static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  u.bytes.resize(got);
  u.fd = ::dup(fd);
  if (u.fd >= 0) g_unsynced.emplace(key, std::move(u));
}

// Every write that no commit made durable is lost, then the process dies.
[[noreturn]] void LosePower() {
  for (auto& [key, u] : g_unsynced) {
    if (::ftruncate(u.fd, static_cast<off_t>(u.bytes.size())) != 0) continue;
    size_t put = 0;
    while (put < u.bytes.size()) {
      const ssize_t r =
          ::pwrite(u.fd, u.bytes.data() + put, u.bytes.size() - put, static_cast<off_t>(put));
      if (r <= 0) break;
      put += static_cast<size_t>(r);
    }
  }
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

// Clears the trigger before raising, so one arming sends one signal.
void RaiseIfDue(uint64_t& at, uint64_t counter) {
  if (at != 0 && at == counter) {
    at = 0;
    ::raise(g_faults.signal);  // held: the call is inside its SignalHold
  }
}


// Moves `at` along a run of calls: with at 12 and calls 2, call 12 leaves at 13 and calls 1, then
// call 13 fails too and disarms.
fault_hooks::CallFault Hit(Armed& a, uint64_t counter) {
  fault_hooks::CallFault f;
  if (a.at != 0 && a.at == counter) {
    f.err = a.err;
    f.attempts = a.attempts;
    if (--a.calls > 0) {
      ++a.at;
    } else {
      a = Armed{};
    }
  }
  return f;
}

}  // namespace

namespace testing {

uint64_t WriteCount() { return g_faults.writes; }
uint64_t ReadCount() { return g_faults.reads; }

// An n of 0 counts as 1, the next write. `calls` keeps its default of 1, and arming again replaces
// a pending fault.
void FailNthWrite(uint64_t n, int err, int attempts) {
  g_faults.writeFault = {g_faults.writes + std::max<uint64_t>(n, 1), err, attempts};
}

void FailNthRead(uint64_t n, int err, int attempts, int calls) {
  g_faults.readFault = {g_faults.reads + std::max<uint64_t>(n, 1), err, attempts,
                        std::max(calls, 1)};
}

void FailNthCommit(uint64_t n, int err) {
  g_faults.commitFault = {g_faults.commits + std::max<uint64_t>(n, 1), err, 1};
}

void KillAtNthWrite(uint64_t n, uint16_t keepBytes) {
  g_faults.killAt = g_faults.writes + std::max<uint64_t>(n, 1);
  g_faults.keepBytes = keepBytes;
}

void PowerLossAtNthWrite(uint64_t n) {
  g_faults.powerLossAt = g_faults.writes + std::max<uint64_t>(n, 1);
}

// Write and read signals share one signal number, so arming either changes what the other, if
// pending, will raise.
void SignalAtNthWrite(uint64_t n, int sig) {
  g_faults.signalAtWrite = g_faults.writes + std::max<uint64_t>(n, 1);
  g_faults.signal = sig;
}

void SignalAtNthRead(uint64_t n, int sig) {
  g_faults.signalAtRead = g_faults.reads + std::max<uint64_t>(n, 1);
  g_faults.signal = sig;
}

void ResetFaults() {
  g_faults.writeFault = Armed{};
  g_faults.readFault = Armed{};
  g_faults.commitFault = Armed{};
  g_faults.killAt = 0;
  g_faults.signalAtWrite = 0;
  g_faults.signalAtRead = 0;
  g_faults.powerLossAt = 0;
  for (auto& [key, u] : g_unsynced) ::close(u.fd);
  g_unsynced.clear();
}

}  // namespace testing

namespace fault_hooks {

CallFault OnWriteCall(int fd) {
  ++g_faults.writes;
  if (g_faults.powerLossAt != 0) {
    if (g_faults.powerLossAt == g_faults.writes) LosePower();
    RememberUnsynced(fd);
  }
  CallFault f = Hit(g_faults.writeFault, g_faults.writes);
  if (g_faults.killAt != 0 && g_faults.killAt == g_faults.writes) {
    f.kill = true;
    f.keepBytes = g_faults.keepBytes;
    g_faults.killAt = 0;
  }
  RaiseIfDue(g_faults.signalAtWrite, g_faults.writes);
  return f;
}

CallFault OnReadCall() {
  ++g_faults.reads;
  RaiseIfDue(g_faults.signalAtRead, g_faults.reads);
  return Hit(g_faults.readFault, g_faults.reads);
}

CallFault OnCommitCall() {
  ++g_faults.commits;
  return Hit(g_faults.commitFault, g_faults.commits);
}

void OnCommitted(int fd) {
  std::pair<dev_t, ino_t> key;
  if (g_unsynced.empty() || !FileKey(fd, &key)) return;
  const auto it = g_unsynced.find(key);
  if (it == g_unsynced.end()) return;
  ::close(it->second.fd);
  g_unsynced.erase(it);
}

void DieMidWrite(int fd, const void* buf, uint16_t count, const CallFault& f) {
  // Capped at count, so the write never reads past the caller's buffer.
  uint16_t keep = std::min(count, f.keepBytes);
  if (keep > 0) {
    ssize_t r = ::write(fd, buf, keep);
    (void)r;
  }
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

}  // namespace fault_hooks
}  // namespace plat
