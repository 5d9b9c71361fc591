// The door's two work buffers: taken from the memory budget, lent out as the
// message buffer while held, given back whole when they are let go.
#include <gtest/gtest.h>

#include "door/bbs_ending.h"
#include "door/run.h"
#include "door/work_buffers.h"
#include "platform/memory.h"

namespace rbtest {
namespace {

TEST(WorkBuffers, GoBackToTheBudgetWhenLetGo) {
  door::Run run;
  const uint64_t before = plat::MemAvail();
  ASSERT_TRUE(door::TakeWorkBuffers(run.buffers));
  EXPECT_EQ(plat::MemAvail(), before - door::kUserBufferSize - door::kMessageBufferSize);
  EXPECT_EQ(door::MessageBuffer(run), run.buffers.message.get());

  door::FreeWorkBuffers(run.buffers);
  EXPECT_EQ(plat::MemAvail(), before);
  EXPECT_FALSE(run.buffers.user);
  EXPECT_FALSE(run.buffers.message);
  door::FreeWorkBuffers(run.buffers);  // nothing held: nothing given back twice
  EXPECT_EQ(plat::MemAvail(), before);
}

}  // namespace
}  // namespace rbtest
