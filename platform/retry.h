// Trying a step again after a passing failure: another station holds the
// lock it needs, say.  One loop for every such retry of the system; the
// rule says how often, how far apart, and when the caller's notice of a
// retry (a progress line, an indicator) comes.  The waits go through the
// platform clock (platform/clock.h), so they sleep, and tests run them on
// the simulated clock.
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace plat {

struct RetryRule {
  int retries = 0;          // tries after the first
  uint32_t intervalMs = 0;  // the wait before each of them
  // The notice of the n-th retry comes before its wait (else after it).
  bool noticeBeforeWait = false;
  // A failure that the rule's retries no longer cover is waited for and
  // noticed too, as each before it, before the step gives up (the notice
  // then tells the last failure as one more retry).
  bool pauseAfterLast = false;
};

// Runs attempt() until again(result) is false, or until the rule's retries
// are spent; before each retry waits rule.intervalMs and calls
// notice(result, n) for the n-th (n counts from 1; result is the failure
// that asks for it).  Returns the last try's result.
template <typename Attempt, typename Again, typename Notice>
auto Retry(const RetryRule& rule, Attempt&& attempt, Again&& again, Notice&& notice) {
  for (int n = 1;; ++n) {
    auto result = attempt();
    if (!again(result)) return result;
    const bool last = n > rule.retries;
    if (last && !rule.pauseAfterLast) return result;
    if (rule.noticeBeforeWait) notice(result, n);
    Delay(rule.intervalMs);
    if (!rule.noticeBeforeWait) notice(result, n);
    if (last) return result;
  }
}

// The same without a notice.
template <typename Attempt, typename Again>
auto Retry(const RetryRule& rule, Attempt&& attempt, Again&& again) {
  return Retry(rule, attempt, again, [](const auto&, int) {});
}

}  // namespace plat
