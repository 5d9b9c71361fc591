#include "serial/tick_timer.h"

#include "platform/clock.h"

namespace serial {
namespace {
constexpr uint32_t kDay = plat::kTicksPerDay;
constexpr int32_t kRoundUp = 9;
}  // namespace

TickTimer NewTimer(uint32_t ticks) {
  if (ticks > kDay) ticks = kDay;
  uint32_t now = plat::Ticks();
  return TickTimer{now, now + ticks};
}

TickTimer NewTimerSecs(uint32_t seconds) {
  return NewTimer(plat::SecondsToTicks(seconds));
}

bool TimerExpired(const TickTimer& t) { return RemainingTicks(t) < 0; }

int32_t RemainingTicks(const TickTimer& t) {
  // The tick count as seen from the start: past midnight it reads a day on.
  int64_t at = int64_t{t.start} + plat::TicksSince(t.start);
  return static_cast<int32_t>(int64_t{t.expiry} - at);
}

uint32_t RemainingSecs(const TickTimer& t) {
  int64_t secs = (int64_t{RemainingTicks(t)} + kRoundUp) * plat::kTicksPerSecondDen /
                 plat::kTicksPerSecondNum;
  return secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

}  // namespace serial
