// Wait sources and the interrupt hook, on both clocks.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// Records the tick count at every Poll().
class RecordingSource final : public WaitSource {
 public:
  explicit RecordingSource(Clock* c) : clock_(c) {}
  void Poll() override { ticks.push_back(clock_->Ticks()); }
  std::vector<uint32_t> ticks;

 private:
  Clock* clock_;
};

class WaitTest : public ::testing::Test {
 protected:
  ~WaitTest() override {
    RemoveWaitSource(&source_);
    SetInterruptHook(nullptr);
  }
  SimClock clock_{DateTime{1996, 7, 4, 0, 8, 30, 0, 0}};
  RecordingSource source_{&clock_};
};

TEST_F(WaitTest, DelayPollsTheSourcesAtEveryTick) {
  AddWaitSource(&source_);
  const uint32_t t0 = clock_.Ticks();
  clock_.Delay(1000);
  ASSERT_GE(source_.ticks.size(), 18u);  // 18.2 ticks a second
  uint32_t prev = t0;
  for (uint32_t t : source_.ticks) {
    EXPECT_LE(t - prev, 1u) << "a step jumped a tick";
    prev = t;
  }
  EXPECT_EQ(clock_.ElapsedMs(), 1000u);
}

TEST_F(WaitTest, IdlePollsOnceAndAddingTwiceCountsOnce) {
  AddWaitSource(&source_);
  AddWaitSource(&source_);
  clock_.Idle();
  EXPECT_EQ(source_.ticks.size(), 1u);
  RemoveWaitSource(&source_);
  clock_.Idle();
  EXPECT_EQ(source_.ticks.size(), 1u);
}

// A source that removes itself, or another one, while being polled.
class RemovingSource final : public WaitSource {
 public:
  void Poll() override {
    ++polls;
    RemoveWaitSource(victim);
  }
  WaitSource* victim = nullptr;
  int polls = 0;
};

TEST_F(WaitTest, SourcesMayRemoveSourcesWhilePolled) {
  RemovingSource a, b;
  a.victim = &b;  // b is registered after a and must not be polled once gone
  b.victim = &b;
  AddWaitSource(&a);
  AddWaitSource(&b);
  AddWaitSource(&source_);
  clock_.Idle();
  EXPECT_EQ(a.polls, 1);
  EXPECT_EQ(b.polls, 0);
  EXPECT_EQ(source_.ticks.size(), 1u);
  RemoveWaitSource(&a);
}

// A source that waits inside its own Poll(): the inner wait must not poll
// again (which would recurse), and the outer delay keeps its deadline.
class WaitingSource final : public WaitSource {
 public:
  void Poll() override {
    ++polls;
    ASSERT_LT(++depth, 2) << "Poll() nested";
    plat::Delay(100);
    --depth;
  }
  int polls = 0;
  int depth = 0;
};

TEST_F(WaitTest, AWaitInsidePollNeitherRecursesNorStretchesTheDelay) {
  Clock* old = SetClock(&clock_);
  WaitingSource w;
  AddWaitSource(&w);
  clock_.Delay(1000);
  EXPECT_GE(clock_.ElapsedMs(), 1000u);
  EXPECT_LE(clock_.ElapsedMs(), 1100u);
  EXPECT_LE(w.polls, 10);  // each step took 100 ms and more
  RemoveWaitSource(&w);
  SetClock(old);
}

int g_hookCalls = 0;
void CountingHook() {
  ++g_hookCalls;
  plat::Ticks();  // a hook that reads the clock is not re-entered
}

TEST_F(WaitTest, TheInterruptHookRunsAtEveryCallAndWaitStep) {
  Clock* old = SetClock(&clock_);
  g_hookCalls = 0;
  EXPECT_EQ(SetInterruptHook(CountingHook), nullptr);
  clock_.Ticks();
  EXPECT_EQ(g_hookCalls, 1);
  clock_.Now();
  EXPECT_EQ(g_hookCalls, 2);
  clock_.Idle();  // start + one step
  EXPECT_EQ(g_hookCalls, 4);
  g_hookCalls = 0;
  clock_.Delay(550);  // start + one per tick step
  EXPECT_GE(g_hookCalls, 11);
  EXPECT_LE(g_hookCalls, 12);
  EXPECT_EQ(SetInterruptHook(nullptr), &CountingHook);
  SetClock(old);
}

// On the real clock a readable fd ends the wait at once (no sleeping here:
// the pipe has data before the wait starts).
class PipeSource final : public WaitSource {
 public:
  PipeSource() {
    EXPECT_EQ(pipe(fds_), 0);
  }
  ~PipeSource() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int Fd() const override { return fds_[0]; }
  void Poll() override {
    ++polls;
    char buf[16];
    const int fl = fcntl(fds_[0], F_GETFL);
    fcntl(fds_[0], F_SETFL, fl | O_NONBLOCK);
    while (read(fds_[0], buf, sizeof buf) > 0) ++reads;
  }
  void Send() { EXPECT_EQ(write(fds_[1], "x", 1), 1); }
  int polls = 0;
  int reads = 0;

 private:
  int fds_[2] = {-1, -1};
};

TEST(RealClockWait, AReadableSourceWakesIdleAndIsPolled) {
  RealClock c;
  PipeSource p;
  AddWaitSource(&p);
  p.Send();
  c.Idle();
  EXPECT_EQ(p.polls, 1);
  EXPECT_EQ(p.reads, 1);
  c.Delay(0);  // looks once, services everything
  EXPECT_EQ(p.polls, 2);
  RemoveWaitSource(&p);
}

}  // namespace
}  // namespace rbtest
