/*
 * Sets up and takes down what the caller-logic tests share. SetUp swaps in a simulated clock and a
 * headless screen, points the config paths at the scratch directory and turns the end of a run
 * into an exception. TearDown puts the saved clock and screen back, and Log reads the RBLOG file
 * the run left in that directory.
 */
#include "tests/door_logic/logic_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "door/bbs/activity_log.h"
#include "door/dropfile_text.h"
#include "door/work_buffers.h"

namespace rbtest {

// path_ is built from dir_, so dir_ must stay declared before it.
ScratchDir::ScratchDir() : dir_("logic"), path_(dir_.path() + "/") {}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  rbtest::WriteHostFile(path_ + name, bytes);
}

std::string ScratchDir::Read(const std::string& name) const {
  return rbtest::ReadHostFile(path_ + name);
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ + name);
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void LogicTest::SetUp() {
  run_.console.SetLocal(true);
  ASSERT_TRUE(door::TakeWorkBuffers(run_.buffers));
  clock_ = std::make_unique<plat::SimClock>(plat::DateTime{1996, 6, 11, 2, 12, 0, 0, 0});
  oldClock_ = plat::SetClock(clock_.get());
  oldScreen_ = plat::SetScreen(&screen_);
  cfg_.BOARDNAME = "The Test Board";
  cfg_.CATPATH = dir_.path();
  cfg_.DATPATH = dir_.path();
  cfg_.SCRPATH = dir_.path();
  cfg_.NETWORK = rb::NETTYPE::NO;
  ci_.NODEID = 1;
  run_.log = door::LogContext{dir_.path(), 1};
  run_.endHook = [](int code) { throw RunEnded{code}; };
}

void LogicTest::TearDown() {
  door::FreeWorkBuffers(run_.buffers);
  plat::SetScreen(oldScreen_);
  plat::SetClock(oldClock_);
}

void LogicTest::SetTime(uint8_t dow, uint8_t hour, uint8_t minute) {
  // The assignment destroys the clock in use, so the new one must be installed at once. oldClock_
  // is untouched.
  clock_ = std::make_unique<plat::SimClock>(plat::DateTime{1996, 6, 9, dow, hour, minute, 0, 0});
  plat::SetClock(clock_.get());
}

std::vector<std::string> LogicTest::Log(int32_t node) const {
  return door::SplitTextLines(dir_.Read("RBLOG." + std::to_string(node)));
}

}  // namespace rbtest
