// The BIOS clock and the waits built on it.
//
// Ticks count 65536/1193182 s (about 18.2 a second) from local midnight and
// wrap to 0 after kTicksPerDay.  Two clocks implement the interface: the real
// one, and a simulated one for tests in which time moves only when the
// program waits (Delay, Idle), so a ten-second wait takes no real time.
//
// Every wait of the system goes through Delay or Idle.  Neither burns the
// CPU: the real clock sleeps or blocks on the registered wait sources between
// polls; the simulated clock advances its time instead.
#pragma once
#include <cstdint>

namespace plat {

inline constexpr uint32_t kTicksPerDay = 1573040;  // 0x1800B0

// Seconds to ticks: 18.2 ticks a second as the ratio 1675/92, rounded down
// (10 s are 182 ticks, 60 s 1092).  `parts` divides the second, so that
// SecondsToTicks(n, 50) is the ticks in n fiftieths of a second.
inline constexpr uint32_t kTicksPerSecondNum = 1675, kTicksPerSecondDen = 92;
inline constexpr uint32_t SecondsToTicks(uint32_t seconds, uint32_t parts = 1) {
  return static_cast<uint32_t>(uint64_t{seconds} * kTicksPerSecondNum /
                               (uint64_t{kTicksPerSecondDen} * parts));
}

// The ticks from `since` to `now`, both tick counts of the same or the next
// day: a count below `since` has passed midnight once.
inline constexpr uint32_t TicksBetween(uint32_t since, uint32_t now) {
  return now >= since ? now - since : now + kTicksPerDay - since;
}

struct DateTime {
  uint16_t year;    // e.g. 1996
  uint8_t month;    // 1..12
  uint8_t day;      // 1..31
  uint8_t dow;      // 0 = Sunday .. 6 = Saturday
  uint8_t hour;     // 0..23
  uint8_t minute;   // 0..59
  uint8_t second;   // 0..59
  uint8_t hundredths;
};

// Something a wait can block on: a host file descriptor to watch (or -1) and
// a Poll() to run after every wake-up (the serial layer's backends and the
// keyboard register themselves here).  Every source's Poll() runs after each
// wait step of both clocks, whether or not its fd woke the wait.  Poll()
// should consume what made its fd readable: an fd that stays readable makes
// every Idle() return at once.  An fd that only reports hang-up or error is
// left out of the rest of that wait step, so a dropped peer never makes the
// waits spin.  Sources may add or remove sources (themselves included) from
// Poll(); the caller keeps ownership, and must remove a source before
// destroying it.  Polls do not nest: a wait made from inside a Poll() only
// lets time pass (and runs the interrupt hook).
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  virtual int Fd() const { return -1; }
  virtual void Poll() = 0;
};
void AddWaitSource(WaitSource* s);     // adding one twice has no effect
void RemoveWaitSource(WaitSource* s);  // unknown sources are ignored

// The interrupt hook: the serial hardware emulation delivers its pending
// interrupts here, "at the next platform call".  Both clocks call it at the
// start of Ticks(), Now(), Delay() and Idle() and after each step of a wait.
// A hook that itself calls the clock is not re-entered.  Returns the previous
// hook; nullptr removes it.
using InterruptHook = void (*)();
InterruptHook SetInterruptHook(InterruptHook hook);
void RunInterruptHook();  // runs the hook unless it is already running

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t Ticks() = 0;      // BIOS tick count since midnight
  virtual DateTime Now() = 0;        // local date and time
  virtual void Delay(uint32_t ms) = 0;
  // Waits a little: until a wait source has something or about one tick has
  // passed.  Polling loops call this between polls.
  virtual void Idle() = 0;
};

Clock& TheClock();
// Installs a clock (tests install a SimClock); returns the previous one.
// nullptr restores the real clock.
Clock* SetClock(Clock* c);

// Shorthands on TheClock().
inline uint32_t Ticks() { return TheClock().Ticks(); }
inline DateTime Now() { return TheClock().Now(); }
inline void Delay(uint32_t ms) { TheClock().Delay(ms); }
inline void Idle() { TheClock().Idle(); }
// The ticks passed since the tick count `since` (see TicksBetween).
inline uint32_t TicksSince(uint32_t since) { return TicksBetween(since, Ticks()); }

// The host's clock: local time of day and date; waits block in poll() on
// the wait sources' fds for at most one tick at a time.
class RealClock final : public Clock {
 public:
  uint32_t Ticks() override;
  DateTime Now() override;
  void Delay(uint32_t ms) override;  // services the wait sources until the deadline
  void Idle() override;              // one wait step of at most one tick
};

// Simulated clock: starts at the given date and time; Delay(ms) and Idle()
// advance it (Idle to the next tick) and run the wait sources' Poll().
// Delay advances in steps of at most one tick (to each tick boundary), with
// the interrupt hook and every source's Poll() after each step, as the real
// clock services them while it waits.  Time crosses midnight and month and
// year ends as the calendar does; the tick count wraps to 0 at midnight.
// Out-of-range fields of the start are clamped; its dow is ignored and
// worked out from the date.
class SimClock final : public Clock {
 public:
  explicit SimClock(DateTime start);
  uint32_t Ticks() override;
  DateTime Now() override;
  void Delay(uint32_t ms) override;
  void Idle() override;
  void Advance(uint64_t ms);  // moves time without polling
  uint64_t ElapsedMs() const { return elapsedMs_; }

 private:
  uint64_t MsToNextTick() const;  // from now to the next change of Ticks()
  void Step(uint64_t ms);         // advance, then the hook and the sources

  DateTime start_;
  int64_t startDay_ = 0;      // days since 1970-01-01 of the start date
  uint32_t startMsOfDay_ = 0;  // time of day of the start in ms
  uint64_t elapsedMs_ = 0;
};

}  // namespace plat
