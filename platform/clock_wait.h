// What the clocks do while they wait: the registry of wait sources and the
// interrupt hook (declared in clock.h), and the blocking wait step.
// Platform-internal: only the clocks call these.
#pragma once
#include <cstdint>

namespace plat {

// One tick in whole ms, rounded up: the longest a single wait step blocks.
inline constexpr int kTickWaitMs = 55;

// Calls Poll() of every registered source once.  A source removed by an
// earlier Poll() of the same round is not called.  Rounds do not nest: a
// wait made from inside a Poll() waits without polling.
void PollWaitSources();

// Blocks in poll() on the registered sources' fds for up to timeoutMs
// (0 = just look).  Returns true when an fd was readable.  Fds that report
// only hang-up or error are dropped for the rest of the step, which then
// still lasts its full time.  Does not call Poll().
bool WaitOnSources(int timeoutMs);

}  // namespace plat
