// Tick arithmetic, the calendar and the simulated clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/clock_civil.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// The fourth field, the day of the week, is left at 0; SimClock works it out from the date.
DateTime At(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s, uint8_t hs = 0) {
  return DateTime{y, mo, d, 0, h, mi, s, hs};
}

// The count is rounded down: 10,000 ms divided by about 54.925 gives 182.07, so 182. The pair 54
// and 55 pins the first boundary.
TEST(TickArithmetic, TimeOfDayToTicks) {
  struct Case {
    uint32_t ms;
    uint32_t ticks;
  } cases[] = {
      {0, 0},
      {54, 0},                        // a tick is 54.9 ms
      {55, 1},
      {10'000, 182},                  // the dialer's ten seconds
      {3'600'000, 65'543},            // one hour
      {43'200'000, 786'521},          // noon
      {kMsPerDay - 1, kTicksPerDay - 1},  // never reaches a day's count
  };
  for (const Case& c : cases) EXPECT_EQ(TicksAtMs(c.ms), c.ticks) << c.ms << " ms";
}

// For tick 1 the first millisecond is 55, and 54 still belongs to tick 0. Tick 0 is not in the
// list because ms - 1 would wrap around below zero.
TEST(TickArithmetic, MsAtTickIsTheFirstMsOfThatTick) {
  for (uint32_t t : {1u, 2u, 182u, 786'521u, kTicksPerDay - 1}) {
    const uint32_t ms = MsAtTick(t);
    EXPECT_EQ(TicksAtMs(ms), t);
    EXPECT_EQ(TicksAtMs(ms - 1), t - 1);
  }
}

// Days count from Sunday as 0. The dates sit around the century rule: 1900 has no 29 February,
// 2000 has one.
TEST(Calendar, DayOfWeek) {
  struct Case {
    uint16_t y;
    uint8_t m, d, dow;
  } cases[] = {
      {1970, 1, 1, 4},   // Thursday
      {1996, 2, 29, 4},  // leap day, Thursday
      {2000, 3, 1, 3},   // after a 400-year leap day
      {1900, 3, 1, 4},   // 1900 was no leap year
      {2026, 12, 22, 2},
      {1600, 1, 1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfWeek(DayNumber(c.y, c.m, c.d)), c.dow) << c.y << "-" << int{c.m} << "-" << int{c.d};
  }
}

// The day is limited by the month and year, so 31 February 1997 becomes the 28th, not the 31st.
// Fields that start from 1 are raised too: month 0 becomes 1.
TEST(Calendar, ClampBringsFieldsIntoRange) {
  const DateTime c = ClampDate(DateTime{1997, 2, 31, 9, 25, 61, 61, 120});
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 28);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 59);
  EXPECT_EQ(c.second, 59);
  EXPECT_EQ(c.hundredths, 99);
  EXPECT_EQ(ClampDate(DateTime{1997, 0, 0, 0, 0, 0, 0, 0}).month, 1);
}

TEST(SimClockTest, StartsAtItsDateWithTheDayOfWeekWorkedOut) {
  SimClock c(At(1996, 7, 4, 12, 0, 0));
  const DateTime now = c.Now();
  EXPECT_EQ(now.year, 1996);
  EXPECT_EQ(now.month, 7);
  EXPECT_EQ(now.day, 4);
  EXPECT_EQ(now.dow, 4);  // Thursday, whatever the start said
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(c.Ticks(), 786'521u);
}

TEST(SimClockTest, DelayMovesTimeByItsMilliseconds) {
  SimClock c(At(1996, 7, 4, 8, 30, 0));
  c.Delay(10'000);
  EXPECT_EQ(c.ElapsedMs(), 10'000u);
  EXPECT_EQ(c.Now().second, 10);
  // The total is now 11,234 ms: second 11 and hundredths 23. The last 4 ms do not show in the date
  // but still count as elapsed.
  c.Delay(1'234);
  const DateTime now = c.Now();
  EXPECT_EQ(now.second, 11);
  EXPECT_EQ(now.hundredths, 23);
}

TEST(SimClockTest, IdleMovesToTheNextTick) {
  SimClock c(At(1996, 7, 4, 8, 30, 0));
  const uint32_t t0 = c.Ticks();
  for (uint32_t i = 1; i <= 40; ++i) {
    c.Idle();
    EXPECT_EQ(c.Ticks(), t0 + i);
  }
  // Two neighbouring ticks start at most 55 ms apart, so 40 steps take 2,200 ms at the most.
  EXPECT_LT(c.ElapsedMs(), 40u * 55u + 1u);
}

// Crossing midnight: the date rolls over and the tick count wraps to 0.
struct RollCase {
  DateTime start;
  uint16_t year;
  uint8_t month, day, dow;
};

class SimClockMidnight : public ::testing::TestWithParam<RollCase> {};

TEST_P(SimClockMidnight, RollsTheDateAndWrapsTheTicks) {
  const RollCase& rc = GetParam();
  SimClock c(rc.start);
  // The day's last count is longer than a normal tick: 23:59:59.90 gives it, and so does the last
  // millisecond of the day.
  EXPECT_EQ(c.Ticks(), kTicksPerDay - 1);
  uint32_t prev = c.Ticks();
  bool wrapped = false;
  for (int i = 0; i < 20; ++i) {  // about a second: through midnight
    c.Idle();
    const uint32_t t = c.Ticks();
    // The count falls only at midnight, and it must land on 0 exactly; a step that skipped tick 0
    // would fail here.
    if (t < prev) {
      EXPECT_EQ(t, 0u);
      wrapped = true;
    }
    prev = t;
  }
  EXPECT_TRUE(wrapped);
  const DateTime now = c.Now();
  EXPECT_EQ(now.year, rc.year);
  EXPECT_EQ(now.month, rc.month);
  EXPECT_EQ(now.day, rc.day);
  EXPECT_EQ(now.dow, rc.dow);
  EXPECT_EQ(now.hour, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SimClockMidnight,
    ::testing::Values(RollCase{At(1996, 7, 4, 23, 59, 59, 90), 1996, 7, 5, 5},
                    RollCase{At(1996, 2, 28, 23, 59, 59, 90), 1996, 2, 29, 4},    // leap year
                    RollCase{At(1997, 2, 28, 23, 59, 59, 90), 1997, 3, 1, 6},     // not one
                    RollCase{At(1999, 12, 31, 23, 59, 59, 90), 2000, 1, 1, 6}),  // year end
    [](const ::testing::TestParamInfo<RollCase>& p) {  // the day it rolls into
      // Test names must be unique and made of letters, digits and underscores, hence the padded
      // date without separators, such as To19960705.
      const RollCase& c = p.param;
      return "To" + std::to_string(c.year) + (c.month < 10 ? "0" : "") + std::to_string(c.month) +
             (c.day < 10 ? "0" : "") + std::to_string(c.day);
    });

TEST(SimClockTest, ALongDelayCrossesManyDays) {
  SimClock c(At(1999, 12, 31, 23, 0, 0));
  // 60 days are 5,184,000,000 ms, too many for 32 bits, so the product is formed in 64. From 31
  // December, 31 days lead to 31 January and 29 more to 29 February.
  c.Advance(uint64_t{kMsPerDay} * 60);  // sixty days on: 2000 is a leap year
  const DateTime now = c.Now();
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.hour, 23);
}

TEST(TheClockTest, SetClockInstallsAndRestores) {
  SimClock sim(At(1996, 7, 4, 12, 0, 0));
  Clock* old = SetClock(&sim);
  EXPECT_EQ(&TheClock(), &sim);
  plat::Delay(500);
  EXPECT_EQ(sim.ElapsedMs(), 500u);
  // The old clock must be back before sim goes out of scope, or the global clock would point at a
  // dead object. SetClock returns the clock it replaces, here sim.
  EXPECT_EQ(SetClock(old), &sim);
  EXPECT_NE(&TheClock(), &sim);
}

TEST(RealClockTest, AgreesWithTheHostsLocalTime) {
  RealClock c;
  // Read before the ticks, so that the tick count is the later of the two and the difference below
  // is not negative, except across midnight.
  const DateTime now = c.Now();
  const uint32_t ticks = c.Ticks();
  EXPECT_GE(now.year, 2000);
  EXPECT_EQ(now.dow, DayOfWeek(DayNumber(now.year, now.month, now.day)));
  // 19 ticks are a little over a second. The subtraction is unsigned, so a tick count that has
  // wrapped to 0 gives a huge difference; the second condition accepts that case when the date was
  // read in the day's last 19 ticks.
  const uint32_t fromNow = TicksAtMs(MsOfDay(now));
  // Read a moment apart; allow a second, and the wrap at midnight.
  EXPECT_TRUE(ticks - fromNow < 19 || fromNow > kTicksPerDay - 19) << ticks << " vs " << fromNow;
}

}  // namespace
}  // namespace rbtest
