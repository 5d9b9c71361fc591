// Marks the time the program spends inside a file service (platform-internal).
//
// A terminating signal (SIGTERM, SIGHUP, SIGINT) normally runs the exit chain
// from its handler at once.  When it arrives inside a file service, the
// handle table may be half updated, and the exit procedures (the engine's
// closes) need it whole: the handler then only notes the signal and the
// outermost CallGuard runs the chain as the service returns.
#pragma once
#include "platform/process.h"

namespace plat::detail {

using CallGuard = ::plat::SignalHold;

}  // namespace plat::detail
