// The door's two work buffers: taken from the memory budget, lent out as the
// message buffer while held, given back whole when they are let go.
#include <gtest/gtest.h>

#include "door/bbs_ending.h"
#include "door/work_buffers.h"
#include "platform/memory.h"

namespace door_logic_test {
namespace {

TEST(WorkBuffers, GoBackToTheBudgetWhenLetGo) {
  door::FreeWorkBuffers();
  const uint64_t before = plat::MemAvail();
  door::WorkBuffers& b = door::TheWorkBuffers();
  b.user.reset(static_cast<uint8_t*>(plat::MemAlloc(door::kUserBufferSize)));
  b.message.reset(static_cast<uint8_t*>(plat::MemAlloc(door::kMessageBufferSize)));
  ASSERT_TRUE(b.user && b.message);
  EXPECT_EQ(plat::MemAvail(), before - door::kUserBufferSize - door::kMessageBufferSize);
  EXPECT_EQ(door::MessageBuffer(), b.message.get());

  door::FreeWorkBuffers();
  EXPECT_EQ(plat::MemAvail(), before);
  EXPECT_FALSE(door::TheWorkBuffers().user);
  EXPECT_FALSE(door::TheWorkBuffers().message);
  EXPECT_NE(door::MessageBuffer(), nullptr);  // the spare, for runs without the start-up
  door::FreeWorkBuffers();                    // nothing held: nothing given back twice
  EXPECT_EQ(plat::MemAvail(), before);
}

}  // namespace
}  // namespace door_logic_test
