/*
 * Installs the simulated clock and headless screen before each test and puts the former ones back
 * afterwards, dropping the run first while both are still in place.
 */
#include "tests/door_console/console_fixture.h"


namespace rbtest {

void ConsoleTest::SetUp() {
  oldClock_ = plat::SetClock(&clock_);
  oldScreen_ = plat::SetScreen(&screen_);
}

void ConsoleTest::TearDown() {
  run_.reset();
  plat::SetScreen(oldScreen_);
  plat::SetClock(oldClock_);
}

void ConsoleTest::FreshConsole() {
  remote_ = nullptr;
  run_ = std::make_unique<door::Run>();
}

ScriptedLine& ConsoleTest::Remote() {
  if (!remote_) {
    auto line = std::make_unique<ScriptedLine>();
    // The console takes ownership below; remote_ merely points at the line.
    remote_ = line.get();
    Con().SetLine(std::move(line));
  }
  return *remote_;
}

std::string ConsoleTest::Local() const {
  std::string t = screen_.Text();
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

}  // namespace rbtest
