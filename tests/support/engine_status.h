// An engine status as GoogleTest reads it: ASSERT_TRUE(Ok(isam::InsertKey(...)))
// names the error number when the step failed.
#pragma once
#include <gtest/gtest.h>

#include "isam/status.h"

namespace rbtest {

inline ::testing::AssertionResult Ok(isam::Status s) {
  if (s.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "engine error " << s.Error();
}

}  // namespace rbtest
