// Time-outs on the BIOS tick count (18.2 ticks a second, wrapping at
// midnight after 1,573,040 ticks).
#pragma once
#include <cstdint>

namespace serial {

struct TICKTIMER {
  uint32_t start;   // tick count when started
  uint32_t expiry;  // start + length; may lie past midnight (above a day)
};

TICKTIMER NEWTIMER(uint32_t ticks);  // longer than a day is cut to a day
TICKTIMER NEWTIMERSECS(uint32_t seconds);
bool TIMEREXPIRED(const TICKTIMER& t);
int32_t REMAININGTICKS(const TICKTIMER& t);  // negative once expired
uint32_t REMAININGSECS(const TICKTIMER& t);  // never below 0

}  // namespace serial
