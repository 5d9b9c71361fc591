// The common part of the tests' scripted caller lines: a call the BBS has
// already answered, with no modem in between.  Carrier is what the test
// sets; a DTR drop is counted (it would hang up a real modem); the modem
// commands do nothing, succeed, and the modem has no response.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "door/console/console.h"

namespace rbtest {

class DirectLine : public door::ConsoleLine {
 public:
  bool carrier = true;
  bool closed = false;  // the console closed the line
  int dtrDrops = 0;

  bool Carrier() override { return carrier; }
  bool RingSeen() override { return false; }
  void SetModemLines(bool dtr, bool) override { dtrDrops += dtr ? 0 : 1; }
  void DrainOut(uint32_t) override {}
  serial::ComStatus ExecCommand(std::string_view) override { return {}; }
  std::string LastResponse() override { return {}; }
  int32_t LastCode() override { return -1; }
  serial::ComStatus Answer() override { return {}; }
  void SetTimeouts(int16_t, int16_t) override {}
  void Close() override { closed = true; }
};

}  // namespace rbtest
