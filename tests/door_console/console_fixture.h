// A console on the headless screen and the simulated clock, with a scripted
// caller line in place of the serial port.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "door/console/console.h"
#include "door/run.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/direct_line.h"

namespace rbtest {

// The caller's side: bytes the door sent, bytes the caller will type, and a
// carrier that can drop once the caller has typed everything.
class ScriptedLine final : public rbtest::DirectLine {
 public:
  std::string sent;            // every byte the port took
  std::deque<char> typed;      // what the caller types next
  bool dropWhenDrained = false;  // carrier falls when typed is empty
  bool dropWhenFull = false;     // carrier falls when the buffer has no room
  std::size_t room = SIZE_MAX;   // bytes the transmit buffer still takes

  bool PutChar(uint8_t b) override {
    if (room == 0 && dropWhenFull) carrier = false;
    if (room == 0) return false;
    if (room != SIZE_MAX) --room;
    sent.push_back(static_cast<char>(b));
    return true;
  }
  bool TransReady() override { return room > 0; }
  bool CharReady() override {
    if (typed.empty() && dropWhenDrained) carrier = false;
    return !typed.empty();
  }
  uint8_t GetChar() override {
    if (typed.empty()) return 0xFF;
    const char c = typed.front();
    typed.pop_front();
    return static_cast<uint8_t>(c);
  }
  void FlushIn() override { typed.clear(); }

  void Type(std::string_view s) { typed.insert(typed.end(), s.begin(), s.end()); }
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The run the test drives, and its console (a fresh run has a console in
  // normal mode with no line).
  door::Run& Door() { return *run_; }
  door::Console& Con() { return run_->console; }
  // A new run in place of the old one: its console as a run starts.
  void FreshConsole();
  // Normal mode with a scripted caller line.
  ScriptedLine& Remote();
  // What the local screen shows, rows joined by '\n', trailing blank rows cut.
  std::string Local() const;

  plat::SimClock clock_{plat::DateTime{1996, 5, 14, 2, 12, 0, 0, 0}};
  plat::HeadlessScreen screen_;
  std::unique_ptr<door::Run> run_ = std::make_unique<door::Run>();
  ScriptedLine* remote_ = nullptr;

 private:
  plat::Clock* oldClock_ = nullptr;
  plat::Screen* oldScreen_ = nullptr;
};

}  // namespace rbtest
