// The wire behind an emulated UART.
//
// A Line connects the serial side of one emulated UART (platform/pc/uart.h)
// to something real: a host serial device, a network serial port, or the
// built-in modem emulator.  The UART owns its Line; the machine registers it
// as a wait source, so plat::Idle and plat::Delay wake when the far end has
// something and then call Poll().
//
// Every call is non-blocking.  Bytes from the far end wait in the Line until
// the UART takes them with Receive(), at most a FIFO's worth at each
// platform call, so a burst reaches the driver in pieces it can read between
// its waits; bytes for the far end are queued by Transmit() and moved out by
// Poll().  Fd() may change between calls (a Line that has no room
// left returns -1 so that a wait does not spin on a readable descriptor).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace plat::line {

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// Line settings as the UART's divisor latch and LCR give them.
struct Framing {
  uint32_t baud = 2400;  // 115200 / divisor
  uint8_t dataBits = 8;  // 5..8
  Parity parity = Parity::kNone;
  uint8_t stopBits = 1;  // 1 or 2 (1.5 is reported as 2)
  bool operator==(const Framing&) const = default;
};

// The modem status inputs of the UART (MSR bits 4..7).
struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  bool operator==(const ModemInputs&) const = default;
};

class Line : public plat::WaitSource {
 public:
  // Called whenever the divisor or LCR change (and once when attached).
  virtual void SetFraming(const Framing& f) = 0;
  // DTR and RTS as MCR drives them (called on every change).
  virtual void SetControl(bool dtr, bool rts) = 0;
  // LCR bit 6: a break is being sent while on.
  virtual void SetBreak(bool on) { (void)on; }
  // Takes up to max bytes that came from the far end.  Returns the count.
  virtual size_t Receive(uint8_t* buf, size_t max) = 0;
  // Offers n bytes for the far end; returns how many were taken (0 when the
  // Line's queue is full: the UART then keeps the byte in its THR).
  virtual size_t Transmit(const uint8_t* buf, size_t n) = 0;
  // Current CTS/DSR/RI/DCD as seen at the UART's inputs.
  virtual ModemInputs Inputs() = 0;
  // Bytes from the far end waiting for the UART (the machine keeps waits
  // from blocking while a UART with room could take them).
  virtual size_t Pending() const = 0;
  // True once for each break received from the far end.
  virtual bool TakeBreak() { return false; }
  // A short text for the sysop when the line failed (peer gone, device
  // error); empty while all is well.
  virtual std::string Problem() const { return {}; }
};

// Opens a line from its setting (the value of RB_COM1..RB_COM4):
//   tty:DEVICE            host serial device or pseudo-terminal
//   rfc2217:HOST:PORT     network serial port, client side
//   modem:OPTIONS         the built-in Hayes modem emulator
// Returns nullptr with *error set when the setting is malformed or the line
// cannot be opened.
std::unique_ptr<Line> OpenLine(const std::string& setting, std::string* error);

}  // namespace plat::line
