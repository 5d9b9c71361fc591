// The UART type probe and FIFO control.
#include "serial/port_internal.h"

namespace serial {

using namespace detail;

namespace {
// Tells the UART types apart by what their registers read back, and sets the FIFO and its trigger
// level. UartType tries the scratch register first, then requests the FIFO and classes the chip by
// the top two IIR bits. It writes to the chip, so it is not a passive query.
constexpr uint8_t kScratchPattern = 0xF0;
constexpr uint8_t kFcrProbe = 0xC1;  // FIFO on, trigger 14
constexpr uint8_t kFcrOn = 0x01, kFcrOff = 0x00;
constexpr uint8_t kFcrTrigger1 = 0x01, kFcrTrigger4 = 0x41, kFcrTrigger8 = 0x81,
                  kFcrTrigger14 = 0xC1;
constexpr uint8_t kFifoBits = 0xC0;
constexpr const char* kNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
}  // namespace

uint8_t UartType(uint16_t base, bool check) {
  if (check && !UartAnswers(base)) return kUartNone;
  uint8_t scratch = InAt(base, reg::kScratch);
  OutAt(base, reg::kScratch, kScratchPattern);
  // A chip that does not hold the pattern is classed here, before FCR is touched.
  if (InAt(base, reg::kScratch) != kScratchPattern) return kUart8250B;
  OutAt(base, reg::kScratch, scratch);
  uint8_t before = InAt(base, reg::kIir);
  OutAt(base, reg::kFcr, kFcrProbe);
  uint8_t after = InAt(base, reg::kIir);
  // Both bits set beforehand mean the FIFO was already on, so it is not switched off.
  if ((before & kFifoBits) != kFifoBits) {
    OutAt(base, reg::kFcr, kFcrOn);
    OutAt(base, reg::kFcr, kFcrOff);
  }
  // An IIR of C1h gives 3, a 16550A; 01h gives 0, a 16450.
  switch (after >> 6) {
    case 2: return kUart16550;
    case 3: return kUart16550A;
    default: return kUart16450;
  }
}

const char* UartTypeName(uint8_t type) {
  return type <= kUart16550A ? kNames[type] : kNames[kUartNone];
}

void SetFifo(uint16_t base, bool on, uint8_t level) {
  OutAt(base, reg::kFcr, kFcrOn);
  if (!on) {
    OutAt(base, reg::kFcr, kFcrOff);
    return;
  }
  // The level is rounded down to a trigger the chip offers: 10 selects 8, and anything below 4
  // selects 1.
  uint8_t fcr = level < 4 ? kFcrTrigger1 : level < 8 ? kFcrTrigger4
              : level < 14 ? kFcrTrigger8 : kFcrTrigger14;
  OutAt(base, reg::kFcr, fcr);
}

}  // namespace serial
