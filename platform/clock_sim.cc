// The simulated clock: time moves only when the program waits.
#include <algorithm>

#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/clock_wait.h"

namespace plat {

// Clamping comes first because DayNumber needs a valid date. The start values then stay fixed, and
// the present is the start plus elapsedMs_.
SimClock::SimClock(DateTime start) : start_(ClampDate(start)) {
  startDay_ = DayNumber(start_.year, start_.month, start_.day);
  start_.dow = DayOfWeek(startDay_);
  startMsOfDay_ = MsOfDay(start_);
}

uint32_t SimClock::Ticks() {
  RunInterruptHook();
  const uint64_t ms = startMsOfDay_ + elapsedMs_;
  return TicksAtMs(static_cast<uint32_t>(ms % kMsPerDay));
}

DateTime SimClock::Now() {
  RunInterruptHook();
  const uint64_t ms = startMsOfDay_ + elapsedMs_;
  DateTime dt{};
  // Whole days carry into the date: a start at 23:00 plus two hours gives startDay_ + 1 at 01:00.
  SetDate(startDay_ + static_cast<int64_t>(ms / kMsPerDay), &dt);
  SetTimeOfDay(static_cast<uint32_t>(ms % kMsPerDay), &dt);
  return dt;
}

// At least 1, because the next tick begins after the present ms; the loop in Delay needs this to
// end. At 0 ms of the day the result is 55.
uint64_t SimClock::MsToNextTick() const {
  const auto msOfDay = static_cast<uint32_t>((startMsOfDay_ + elapsedMs_) % kMsPerDay);
  const uint32_t next = TicksAtMs(msOfDay) + 1;
  const uint32_t at = next < kTicksPerDay ? MsAtTick(next) : kMsPerDay;  // midnight wraps
  return at - msOfDay;
}

void SimClock::Step(uint64_t ms) {
  Advance(ms);
  RunInterruptHook();
  PollWaitSources();
}

void SimClock::Delay(uint32_t ms) {
  RunInterruptHook();
  // A zero wait moves no time but still runs the sources once.
  if (ms == 0) {
    Step(0);
    return;
  }
  const uint64_t deadline = elapsedMs_ + ms;  // a source may move time too
  while (elapsedMs_ < deadline) Step(std::min(deadline - elapsedMs_, MsToNextTick()));
}

void SimClock::Idle() {
  RunInterruptHook();
  Step(MsToNextTick());
}

void SimClock::Advance(uint64_t ms) { elapsedMs_ += ms; }

}  // namespace plat
