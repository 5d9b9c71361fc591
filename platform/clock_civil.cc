/*
 * Converts between ms of the day, BIOS tick counts, day numbers and DateTime fields, keeping no
 * state. SetDate and SetTimeOfDay each fill their own half of a DateTime, so a clock calls both
 * for a complete one. A date that may be out of range goes through ClampDate before DayNumber.
 */
#include "platform/clock_civil.h"

#include <algorithm>
#include <chrono>

namespace plat {
namespace {

namespace chr = std::chrono;

constexpr uint64_t kMsPerSecond = 1000;
constexpr uint32_t kMsPerHundredth = 10;
constexpr uint32_t kMsPerMinute = 60 * 1000;
constexpr uint32_t kMsPerHour = 60 * kMsPerMinute;

}  // namespace

uint32_t TicksAtMs(uint32_t msOfDay) {
  // The product needs 64 bits: a full day of ms times the input rate is about 1.03e14.
  const uint64_t t = uint64_t{msOfDay} * kTimerInputHz / (kTimerDivisor * kMsPerSecond);
  // The last ms of the day computes to 1573042 and is held at 1573039.
  return static_cast<uint32_t>(std::min<uint64_t>(t, kTicksPerDay - 1));
}

uint32_t MsAtTick(uint32_t ticks) {
  // Smallest ms with ms * Hz >= ticks * divisor * 1000.
  const uint64_t num = uint64_t{ticks} * kTimerDivisor * kMsPerSecond;
  // Rounds up so that TicksAtMs of the result gives the tick back: tick 1 begins at about 54.9 ms,
  // so the answer is 55, as 54 still reads 0.
  return static_cast<uint32_t>((num + kTimerInputHz - 1) / kTimerInputHz);
}

int64_t DayNumber(uint16_t year, uint8_t month, uint8_t day) {
  const chr::year_month_day ymd{chr::year{year}, chr::month{month}, chr::day{day}};
  return chr::sys_days{ymd}.time_since_epoch().count();
}

uint8_t DayOfWeek(int64_t dayNumber) {
  const chr::weekday wd{chr::sys_days{chr::days{dayNumber}}};
  return static_cast<uint8_t>(wd.c_encoding());
}

void SetDate(int64_t dayNumber, DateTime* dt) {
  const chr::sys_days d{chr::days{dayNumber}};
  const chr::year_month_day ymd{d};
  dt->year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
  dt->month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  dt->day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
  dt->dow = DayOfWeek(dayNumber);
}

void SetTimeOfDay(uint32_t msOfDay, DateTime* dt) {
  msOfDay %= kMsPerDay;
  dt->hour = static_cast<uint8_t>(msOfDay / kMsPerHour);
  // Each remainder drops the larger units: 3723450 ms gives 1:02:03.45.
  dt->minute = static_cast<uint8_t>(msOfDay % kMsPerHour / kMsPerMinute);
  dt->second = static_cast<uint8_t>(msOfDay % kMsPerMinute / kMsPerSecond);
  dt->hundredths = static_cast<uint8_t>(msOfDay % kMsPerSecond / kMsPerHundredth);
}

uint32_t MsOfDay(const DateTime& dt) {
  return dt.hour * kMsPerHour + dt.minute * kMsPerMinute +
         static_cast<uint32_t>(dt.second * kMsPerSecond) + dt.hundredths * kMsPerHundredth;
}

DateTime ClampDate(DateTime dt) {
  // The month goes first because the last day depends on it: 31 February 1996 becomes the 29th.
  dt.month = std::clamp<uint8_t>(dt.month, 1, 12);
  const chr::year_month_day_last last{chr::year{dt.year},
                                      chr::month_day_last{chr::month{dt.month}}};
  const auto lastDay = static_cast<uint8_t>(static_cast<unsigned>(last.day()));
  dt.day = std::clamp<uint8_t>(dt.day, 1, lastDay);
  dt.hour = std::min<uint8_t>(dt.hour, 23);
  dt.minute = std::min<uint8_t>(dt.minute, 59);
  dt.second = std::min<uint8_t>(dt.second, 59);
  dt.hundredths = std::min<uint8_t>(dt.hundredths, 99);
  return dt;
}

}  // namespace plat
