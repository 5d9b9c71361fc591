// The one retry loop: how many tries a rule makes, when its notices come
// and how long it waits, on the simulated clock.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/retry.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// A try's outcome: 0 done, 1 a conflict worth another try, -1 a failure
// that is not.
constexpr int kDone = 0, kConflict = 1, kFault = -1;

struct RetryCase {
  const char* name;
  RetryRule rule;
  std::vector<int> outcomes;  // the tries' outcomes in order
  int tries;                  // tries made
  int last;                   // the outcome returned
  std::vector<std::pair<int, uint64_t>> notices;  // retry number, ms passed at the notice
};

class RetryTest : public ::testing::TestWithParam<RetryCase> {
 protected:
  RetryTest() { previous_ = SetClock(&clock_); }
  ~RetryTest() override { SetClock(previous_); }
  SimClock clock_{DateTime{1996, 7, 4, 0, 8, 30, 0, 0}};
  Clock* previous_ = nullptr;
};

TEST_P(RetryTest, TriesNoticesAndWaits) {
  const RetryCase& c = GetParam();
  int tries = 0;
  std::vector<std::pair<int, uint64_t>> notices;
  const int last = Retry(
      c.rule, [&] { return c.outcomes[static_cast<size_t>(tries++)]; },
      [](int outcome) { return outcome == kConflict; },
      [&](int outcome, int n) {
        EXPECT_EQ(outcome, kConflict);
        notices.emplace_back(n, clock_.ElapsedMs());
      });
  EXPECT_EQ(tries, c.tries);
  EXPECT_EQ(last, c.last);
  EXPECT_EQ(notices, c.notices);
  const int waits = c.tries - 1 + (c.rule.pauseAfterLast && c.last == kConflict ? 1 : 0);
  EXPECT_EQ(clock_.ElapsedMs(), uint64_t{c.rule.intervalMs} * waits);
}

const RetryCase kCases[] = {
    {"DoneAtOnce", {3, 100}, {kDone}, 1, kDone, {}},
    {"DoneOnTheThirdTry", {3, 100}, {kConflict, kConflict, kDone}, 3, kDone, {{1, 100}, {2, 200}}},
    {"NoticeBeforeTheWait", {3, 100, true}, {kConflict, kConflict, kDone}, 3, kDone,
     {{1, 0}, {2, 100}}},
    {"AFaultEndsAtOnce", {3, 100}, {kConflict, kFault, kDone}, 2, kFault, {{1, 100}}},
    {"RetriesSpent", {2, 100}, {kConflict, kConflict, kConflict, kDone}, 3, kConflict,
     {{1, 100}, {2, 200}}},
    {"NoRetries", {0, 100}, {kConflict, kDone}, 1, kConflict, {}},
    {"TheLastFailureWaitedForToo", {2, 100, false, true}, {kConflict, kConflict, kConflict, kDone},
     3, kConflict, {{1, 100}, {2, 200}, {3, 300}}},
    {"TheLastFailureNoticedBeforeItsWait", {1, 250, true, true}, {kConflict, kConflict, kDone}, 2,
     kConflict, {{1, 0}, {2, 250}}},
};

INSTANTIATE_TEST_SUITE_P(Rules, RetryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RetryCase>& i) { return i.param.name; });

}  // namespace
}  // namespace rbtest
