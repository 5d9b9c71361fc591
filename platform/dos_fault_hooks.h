// The file services' side of dos_fault.h (platform-internal).
#pragma once
#include <cstdint>

namespace plat::fault_hooks {

// What one DosWrite or DosRead call is to suffer; filled at the call's start.
struct CallFault {
  int err = 0;           // errno to report, 0 = none
  int attempts = 0;      // host attempts still to fail
  bool kill = false;     // DosWrite only: die after keepBytes bytes
  uint16_t keepBytes = 0;
};

CallFault OnWriteCall();
CallFault OnReadCall();

// One host attempt of a call: true (with errno set) when it is to fail.
inline bool FailAttempt(CallFault& f) {
  if (f.attempts <= 0) return false;
  --f.attempts;
  return true;
}

// Writes what a killed write keeps and never returns.
[[noreturn]] void DieMidWrite(int fd, const void* buf, uint16_t count, const CallFault& f);

}  // namespace plat::fault_hooks
