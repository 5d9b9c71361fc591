/*
 * Puts the simulated clock and the headless screen in place for one test and restores the former
 * ones afterwards, because both are members that end with the fixture.
 */
#include "tests/door_console/console_fixture.h"

#include "tests/support/door_state.h"

namespace door_test {

void ConsoleTest::SetUp() {
  rbtest::ResetDoorState();
  oldClock_ = plat::SetClock(&clock_);
  oldScreen_ = plat::SetScreen(&screen_);
}

void ConsoleTest::TearDown() {
  rbtest::ResetDoorState();
  plat::SetScreen(oldScreen_);
  plat::SetClock(oldClock_);
}

ScriptedLine& ConsoleTest::Remote() {
  // The console owns the line and remote_ merely points at it, so a test that resets the console
  // must null remote_ to get a new line here.
  if (!remote_) {
    auto line = std::make_unique<ScriptedLine>();
    remote_ = line.get();
    door::SetConsoleLine(std::move(line));
  }
  return *remote_;
}

std::string ConsoleTest::Local() const {
  std::string t = screen_.Text();
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

}  // namespace door_test
