/*
 * Times waits on the PC's tick count, which restarts at midnight; a timer keeps its start so that
 * later reads can tell the day has changed.
 */
#include "door/serial/tick_timer.h"

#include "platform/clock.h"

namespace door {
namespace {
constexpr uint32_t kDay = plat::kTicksPerDay;
// 18.2 ticks a second as the ratio 1675/92.
constexpr uint32_t kTicksNum = 1675, kTicksDen = 92;
constexpr int32_t kRoundUp = 9;
}  // namespace

TICKTIMER NEWTIMER(uint32_t ticks) {
  if (ticks > kDay) ticks = kDay;
  uint32_t now = plat::Ticks();
  // The expiry is not wrapped at midnight and may lie beyond kDay.
  return TICKTIMER{now, now + ticks};
}

TICKTIMER NEWTIMERSECS(uint32_t seconds) {
  return NEWTIMER(static_cast<uint32_t>(uint64_t{seconds} * kTicksNum / kTicksDen));
}

bool TIMEREXPIRED(const TICKTIMER& t) {
  uint32_t now = plat::Ticks();
  if (now > t.expiry) return true;
  // Started at kDay - 100 for 200 ticks, the timer expires at kDay + 100, so tick 101 of the new
  // day is the first past it.
  return now < t.start && now + kDay > t.expiry;  // midnight passed
}

int32_t REMAININGTICKS(const TICKTIMER& t) {
  uint32_t now = plat::Ticks();
  int64_t at = now < t.start ? int64_t{now} + kDay : int64_t{now};
  return static_cast<int32_t>(int64_t{t.expiry} - at);
}

uint32_t REMAININGSECS(const TICKTIMER& t) {
  // 5 seconds become 91 ticks; (91 + 9) * 92 / 1675 gives 5 again, where 91 alone would give 4.
  int64_t secs = (int64_t{REMAININGTICKS(t)} + kRoundUp) * kTicksDen / kTicksNum;
  return secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

}  // namespace door
