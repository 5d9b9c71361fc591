// Stores a number in an open RBDATA set as the door stores a verified one:
// the record (count 1) and its phone and name keys.  Shared by the test
// areas that prepare RBDATA for a door run.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "tests/support/engine_status.h"

namespace rbtest {

inline void StoreRbdataNumber(isam::FileSet fs, const std::string& phone,
                              const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  r.COUNT = 1;
  const rb::RbdataBytes bytes = rb::EncodeRbdata(r);
  isam::RecNo rec = 0;
  ASSERT_TRUE(rbtest::Ok(isam::InsertRecord(fs, rec, bytes.data())));
  ASSERT_TRUE(rbtest::Ok(isam::InsertKey(fs, rb::kPhoneKey, rec, rb::PhoneKey(phone))));
  ASSERT_TRUE(rbtest::Ok(isam::InsertKey(fs, rb::kNameKey, rec, rb::NameKey(name))));
}

}  // namespace rbtest
