// A real RBDATA file set in the scratch directory for the screening and
// duplicate-check tests, with numbers stored as the door will store them.
#pragma once
#include <cstdint>
#include <string>

#include "isam/engine.h"

namespace rbtest {

// What the door's own code takes from the memory budget once its page cache
// is reserved (the work buffers, the message base's section buffer), with
// room to spare.  A fixture that gives the engine a cache for door code
// leaves this much free, as the door's own reserve does, so that what the
// door allocates never depends on how the budget (RB_MEMORY) divides into
// page buffers.
inline constexpr int32_t kDoorRunReserve = 64 * 1024;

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
