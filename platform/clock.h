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
// keyboard register themselves here).
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  virtual int Fd() const { return -1; }
  virtual void Poll() = 0;
};
void AddWaitSource(WaitSource* s);
void RemoveWaitSource(WaitSource* s);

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

// Simulated clock: starts at the given date and time; Delay(ms) and Idle()
// advance it (Idle by one tick) and run the wait sources' Poll().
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
  DateTime start_;
  uint64_t elapsedMs_ = 0;
};

}  // namespace plat
