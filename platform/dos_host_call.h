// The DOS error rules around one host system call (platform-internal).
//
// A host call is attempted; on failure its errno goes through the errno table
// (dos_error.cc).  A plain error is returned as its DOS number.  A device or
// medium fault is offered to the critical-error handler, whose answer decides:
// Fail -> 83; Retry -> the call is attempted again (bounded); Ignore -> the
// call counts as done (read/write/commit only, else Fail); Abort -> the
// program ends.  EINTR is retried silently.
#pragma once
#include <cerrno>

#include "platform/critical_error.h"
#include "platform/dos_error.h"

namespace plat::host {

enum class Op : uint8_t {
  Read,   // 3Fh: a fault is a read fault; Ignore allowed
  Write,  // 40h: a fault is a write fault; Ignore allowed
  Flush,  // commit: Ignore allowed
  Other,  // everything else: Ignore acts as Fail
};

// Internal results of AfterError besides DOS error numbers.
inline constexpr DosErr kRetryNow = 0xFFFF;
inline constexpr DosErr kIgnored = 0xFFFE;  // the handler said Ignore

// Decides what a failed attempt with errno `err` leads to; `retries` counts
// the Retry answers met so far in this call.
DosErr AfterError(int err, Op op, int* retries);

// The critical error DOS would raise for a host fault (for tests and docs).
CriticalError CriticalFor(const HostError& e, Op op);

// Runs attempt() (>= 0 success, < 0 failure with errno) under the rules above.
// Returns kDosOk, kIgnored or a DOS error number.
template <class F>
DosErr Run(Op op, F&& attempt) {
  int retries = 0;
  for (;;) {
    if (attempt() >= 0) return kDosOk;
    int err = errno;
    if (err == EINTR) continue;
    DosErr r = AfterError(err, op, &retries);
    if (r != kRetryNow) return r;
  }
}

}  // namespace plat::host
