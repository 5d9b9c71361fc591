// A door run's surroundings for the caller-logic tests: a scratch directory
// holding the BBS node (CATPATH, DATPATH and SCRPATH all point into it), the
// simulated clock, the headless screen, and a run of the door whose console
// is in local mode (or has a scripted caller line), whose work buffers are
// taken and whose run-end hook throws RunEnded, so that Shutdown and the
// early exits can be observed in-process.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "door/caller_info.h"
#include "door/run.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"

namespace rbtest {

struct RunEnded {
  int code;
};

// A scratch directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  const std::string& path() const { return path_; }  // ends with "/"
  std::string operator/(const std::string& name) const { return path_ + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  rbtest::TempDir dir_;
  std::string path_;
};

// Lines of a DOS text file: each element one line, joined by CR LF (with a
// final CR LF).
std::string DosLines(const std::vector<std::string>& lines);

class LogicTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the clock to this date and time (dow 0 = Sunday).
  void SetTime(uint8_t dow, uint8_t hour, uint8_t minute);
  // The activity-log lines of node `node`, without their CR LF.
  std::vector<std::string> Log(int32_t node = 1) const;
  // The local screen, rows joined by '\n'.
  std::string Local() const { return screen_.Text(); }
  // Keys the sysop (local mode) types next.
  void Type(std::string_view s) { screen_.PushText(s); }

  ScratchDir dir_;
  door::Run run_;  // the run the test drives, in local mode
  rb::RBCFGREC& cfg_ = run_.cfg;
  door::CallerInfo& ci_ = run_.caller;
  std::unique_ptr<plat::SimClock> clock_;
  plat::HeadlessScreen screen_;

 private:
  plat::Clock* oldClock_ = nullptr;
  plat::Screen* oldScreen_ = nullptr;
};

}  // namespace rbtest
