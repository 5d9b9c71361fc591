#include "tests/door_logic/rbdata_fixture.h"

#include <gtest/gtest.h>

#include "common/rbdata.h"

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
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  r.COUNT = 1;
  const rb::RbdataBytes bytes = rb::EncodeRbdata(r);
  isam::RecNo rec = 0;
  isam::InsertRecord(fs_, rec, bytes.data());
  ASSERT_TRUE(isam::EngineOK) << isam::EngineError;
  isam::InsertKey(fs_, rb::kPhoneKey, rec, rb::PhoneKey(phone));
  ASSERT_TRUE(isam::EngineOK) << isam::EngineError;
  isam::InsertKey(fs_, rb::kNameKey, rec, rb::NameKey(name));
  ASSERT_TRUE(isam::EngineOK) << isam::EngineError;
}

}  // namespace door_logic_test
