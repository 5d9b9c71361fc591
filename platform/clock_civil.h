// Civil date and BIOS tick arithmetic shared by the clocks.
//
// A BIOS tick is 65536 / 1193182 s (the 8254 timer's 1.193182 MHz input
// divided by 65536), about 54.9 ms.  The count starts at 0 at local midnight
// and would reach 1,573,040 (kTicksPerDay) about 0.13 s before the next
// midnight; it stays at kTicksPerDay - 1 for that last moment and wraps to 0
// at midnight, so every time of day maps to a count below kTicksPerDay.
//
// Dates are proleptic Gregorian; day numbers count from 1970-01-01 (day 0).
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace plat {

inline constexpr uint32_t kMsPerDay = 86400000;
inline constexpr uint64_t kTimerInputHz = 1193182;  // 8254 timer input clock
inline constexpr uint64_t kTimerDivisor = 65536;    // counts per BIOS tick

// The tick count at a time of day given in ms (0 .. kMsPerDay - 1).
uint32_t TicksAtMs(uint32_t msOfDay);
// The first whole ms of the day at which the tick count reads `ticks`
// (0 .. kTicksPerDay - 1).
uint32_t MsAtTick(uint32_t ticks);

// Day number of a date; the date must be valid (see ClampDate).
int64_t DayNumber(uint16_t year, uint8_t month, uint8_t day);
// 0 = Sunday .. 6 = Saturday.
uint8_t DayOfWeek(int64_t dayNumber);
// Fills year, month, day and dow of *dt from a day number.
void SetDate(int64_t dayNumber, DateTime* dt);
// Fills hour, minute, second and hundredths of *dt from a time of day in ms.
void SetTimeOfDay(uint32_t msOfDay, DateTime* dt);
// The time of day of *dt in ms.
uint32_t MsOfDay(const DateTime& dt);
// Brings out-of-range fields into range: month 1..12, day 1..last of the
// month, hour, minute, second and hundredths to their maxima; year as given.
DateTime ClampDate(DateTime dt);

}  // namespace plat
