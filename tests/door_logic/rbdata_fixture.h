// A real RBDATA file set in the scratch directory for the screening and
// duplicate-check tests, with numbers stored as the door will store them.
#pragma once
#include <string>

#include "isam/engine.h"

namespace rbtest {

class TestRbdata {
 public:
  // Starts the engine, gives it a page cache and creates dir + "RBDATA".
  explicit TestRbdata(const std::string& dir);
  ~TestRbdata();
  TestRbdata(const TestRbdata&) = delete;
  TestRbdata& operator=(const TestRbdata&) = delete;

  // Adds the number with its owner under both keys.
  void Store(const std::string& phone, const std::string& name);
  isam::FileSet set() const { return fs_; }
  // The set was closed elsewhere (the run's end closes every set).
  void Forget() { fs_ = nullptr; }

 private:
  isam::FileSet fs_ = nullptr;
};

}  // namespace rbtest
