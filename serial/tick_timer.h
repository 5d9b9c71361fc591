// Time-outs on the BIOS tick count (18.2 ticks a second, wrapping at
// midnight after 1,573,040 ticks).
#pragma once
#include <cstdint>

namespace serial {

struct TickTimer {
  uint32_t start;   // tick count when started
  uint32_t expiry;  // start + length; may lie past midnight (above a day)
};

TickTimer NewTimer(uint32_t ticks);  // longer than a day is cut to a day
TickTimer NewTimerSecs(uint32_t seconds);
bool TimerExpired(const TickTimer& t);
int32_t RemainingTicks(const TickTimer& t);  // negative once expired
uint32_t RemainingSecs(const TickTimer& t);  // never below 0

}  // namespace serial
