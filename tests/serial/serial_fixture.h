// A PC with one UART at COM1 (3F8h, IRQ 4) whose far end is a FakeLine, on
// the simulated clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "serial/comstatus.h"
#include "serial/uartport.h"
#include "platform/clock.h"
#include "platform/pc/machine.h"
#include "tests/serial/fake_line.h"

namespace rbtest {

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint8_t kIrq4 = 4, kVector4 = 0x0C;
inline constexpr uint16_t kDoorOptions = 0x0047;

class SerialFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = plat::SetClock(&clock_);
    plat::pc::ResetMachine();
    auto line = std::make_unique<FakeLine>();
    line_ = line.get();
    plat::pc::InstallUart(kCom1, kIrq4, plat::pc::UartType::k16550A, std::move(line));
  }
  void TearDown() override {
    Close();
    plat::pc::ResetMachine();
    plat::SetClock(old_);
  }
  // Opens COM1 as the door does (8N1, options 0047h).
  serial::UartPort* Open(uint16_t inSize = 256, uint16_t outSize = 256,
                       uint32_t baud = 2400) {
    return Hold(serial::OpenPort(0, kCom1, kIrq4, kVector4, baud, 0, 8, 1, inSize, outSize,
                                 kDoorOptions));
  }
  // The fixture's port is the one opened, closed at the end of the test.
  serial::UartPort* Hold(serial::PortOpen opened) {
    owned_ = std::move(opened.port);
    port_ = owned_.get();
    return port_;
  }
  void Close() {
    owned_.reset();
    port_ = nullptr;
  }
  // Lets interrupts run: idle steps of the clock until the far end has
  // nothing left that the UART would take (a FIFO's worth moves per step),
  // and at least the given number.
  void Run(int steps = 1) {
    for (int i = 0; i < steps || (line_->Pending() > 0 && i < kMaxSteps); ++i) plat::Idle();
  }
  static constexpr int kMaxSteps = 2000;

  plat::SimClock clock_{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  plat::Clock* old_ = nullptr;
  FakeLine* line_ = nullptr;
  serial::UartPort* port_ = nullptr;  // owned_'s

 private:
  serial::PortOwner owned_;
};

}  // namespace rbtest
