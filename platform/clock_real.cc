// The host's clock: local time from the system, waits in poll().
#include <time.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/clock_wait.h"

namespace plat {
namespace {

constexpr int kNsPerMs = 1000000;

// ReadLocal fills both fields from one clock reading, so date and time agree even at midnight.
struct LocalNow {
  tm local{};
  uint32_t msOfDay = 0;
};

LocalNow ReadLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  localtime_r(&ts.tv_sec, &now.local);
  DateTime t{};
  t.hour = static_cast<uint8_t>(now.local.tm_hour);
  t.minute = static_cast<uint8_t>(now.local.tm_min);
  // At 23:59:60 the ms of the day would otherwise run past kMsPerDay.
  t.second = static_cast<uint8_t>(std::min(now.local.tm_sec, 59));  // leap second
  now.msOfDay = MsOfDay(t) + static_cast<uint32_t>(ts.tv_nsec / kNsPerMs);
  return now;
}

// Delay measures with this clock because setting the system time does not move it.
int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / kNsPerMs;
}

// One wait step: block up to timeoutMs, then service everything.
void WaitStep(int timeoutMs) {
  // The result is not needed: the hook and the sources are serviced whether or not an fd woke the
  // wait.
  WaitOnSources(timeoutMs);
  RunInterruptHook();
  PollWaitSources();
}

}  // namespace

uint32_t RealClock::Ticks() {
  RunInterruptHook();
  return TicksAtMs(ReadLocal().msOfDay);
}

DateTime RealClock::Now() {
  RunInterruptHook();
  const LocalNow now = ReadLocal();
  DateTime dt{};
  SetDate(DayNumber(static_cast<uint16_t>(now.local.tm_year + 1900),
                    static_cast<uint8_t>(now.local.tm_mon + 1),
                    static_cast<uint8_t>(now.local.tm_mday)),
          &dt);
  SetTimeOfDay(now.msOfDay, &dt);
  return dt;
}

void RealClock::Delay(uint32_t ms) {
  RunInterruptHook();
  const int64_t deadline = MonotonicMs() + ms;
  // At least one step runs, so Delay(0) still services the sources. A readable fd can end a step
  // early, so the time left is measured afresh: an undisturbed 100 ms takes a step of 55 and one
  // of about 45.
  do {
    const int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
    WaitStep(static_cast<int>(std::min<int64_t>(left, kTickWaitMs)));
  } while (MonotonicMs() < deadline);
}

void RealClock::Idle() {
  RunInterruptHook();
  WaitStep(kTickWaitMs);
}

}  // namespace plat
