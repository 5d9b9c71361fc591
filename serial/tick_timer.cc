#include "serial/tick_timer.h"

#include "platform/clock.h"

namespace serial {
namespace {
constexpr uint32_t kDay = plat::kTicksPerDay;
constexpr int32_t kRoundUp = 9;
}  // namespace

TICKTIMER NEWTIMER(uint32_t ticks) {
  if (ticks > kDay) ticks = kDay;
  uint32_t now = plat::Ticks();
  return TICKTIMER{now, now + ticks};
}

TICKTIMER NEWTIMERSECS(uint32_t seconds) {
  return NEWTIMER(plat::SecondsToTicks(seconds));
}

bool TIMEREXPIRED(const TICKTIMER& t) { return REMAININGTICKS(t) < 0; }

int32_t REMAININGTICKS(const TICKTIMER& t) {
  // The tick count as seen from the start: past midnight it reads a day on.
  int64_t at = int64_t{t.start} + plat::TicksSince(t.start);
  return static_cast<int32_t>(int64_t{t.expiry} - at);
}

uint32_t REMAININGSECS(const TICKTIMER& t) {
  int64_t secs = (int64_t{REMAININGTICKS(t)} + kRoundUp) * plat::kTicksPerSecondDen /
                 plat::kTicksPerSecondNum;
  return secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

}  // namespace serial
