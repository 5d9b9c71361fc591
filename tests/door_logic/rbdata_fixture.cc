/*
 * Starts the engine, reserves its page cache and creates an RBDATA set in that order, and on
 * destruction closes the sets before it gives the cache back.
 */
#include "tests/door_logic/rbdata_fixture.h"

#include <gtest/gtest.h>

#include "common/rbdata.h"
#include "tests/rbdata_store.h"
#include "tests/support/engine_status.h"

namespace rbtest {
TestRbdata::TestRbdata(const std::string& dir) {
  isam::EngineStart();
  (void)isam::ReservePageCache(kDoorRunReserve);
  EXPECT_TRUE(Ok(isam::CreateFileSet(fs_, dir + rb::kRbdataName, rb::kRbdataRecLen,
                                     rb::kRbdataKeyCount, rb::RbdataKeySpecs())));
}

TestRbdata::~TestRbdata() {
  // Null after Forget, when the set was closed elsewhere.
  if (fs_) (void)isam::CloseFileSet(fs_);
  (void)isam::CloseAllFileSets();
  isam::ReleasePageCache();
}

void TestRbdata::Store(const std::string& phone, const std::string& name) {
  rbtest::StoreRbdataNumber(fs_, phone, name);
}

}  // namespace rbtest
