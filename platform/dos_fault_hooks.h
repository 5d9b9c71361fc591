// The file services' side of dos_fault.h (platform-internal).
#pragma once
#include <cerrno>
#include <cstdint>

namespace plat::fault_hooks {

// What one DosWrite or DosRead call is to suffer; filled at the call's start.
struct CallFault {
  int err = 0;           // errno to report, 0 = none
  int attempts = 0;      // host attempts still to fail
  bool kill = false;     // DosWrite only: die after keepBytes bytes
  uint16_t keepBytes = 0;
};

// fd: the file the write goes to (the power-loss model keeps its bytes).
CallFault OnWriteCall(int fd);
CallFault OnReadCall();
CallFault OnCommitCall();
// A commit of fd's file went through: its writes so far survive a power loss.
void OnCommitted(int fd);

// One host attempt of a call: true when it is to fail.
inline bool FailAttempt(CallFault& f) {
  if (f.attempts <= 0) return false;
  --f.attempts;
  return true;
}

// Makes one host attempt: -1 with the injected errno when it is to fail,
// else what io() returns.
template <class Io>
auto Attempt(CallFault& f, Io&& io) -> decltype(io()) {
  if (FailAttempt(f)) {
    errno = f.err;
    return -1;
  }
  return io();
}

// Writes what a killed write keeps and never returns.
[[noreturn]] void DieMidWrite(int fd, const void* buf, uint16_t count, const CallFault& f);

}  // namespace plat::fault_hooks
