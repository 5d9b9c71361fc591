/*
 * Starts the engine and creates an empty RBDATA set, its path being dir with the name appended
 * directly. Destruction closes this set, then any other open one, and gives back the page cache
 * last; Forget skips the first step.
 */
#include "tests/door_logic/rbdata_fixture.h"

#include <gtest/gtest.h>

#include "common/rbdata.h"
#include "tests/rbdata_store.h"

namespace door_logic_test {
namespace {
constexpr int32_t kCacheReserve = 0;  // take what the engine wants
}

TestRbdata::TestRbdata(const std::string& dir) {
  isam::EngineStart();
  isam::ReservePageCache(kCacheReserve);
  isam::CreateFileSet(fs_, dir + rb::kRbdataName, rb::kRbdataRecLen, rb::kRbdataKeyCount,
                      rb::RbdataKeySpecs());
  EXPECT_TRUE(isam::EngineOK) << isam::EngineError;
}

TestRbdata::~TestRbdata() {
  if (fs_) isam::CloseFileSet(fs_);
  isam::CloseAllFileSets();
  isam::ReleasePageCache();
}

void TestRbdata::Store(const std::string& phone, const std::string& name) {
  rb_test::StoreRbdataNumber(fs_, phone, name);
}

}  // namespace door_logic_test
