// Shared by the driver's files: register access, status reporting, the
// open-port tables and the transmit and receive primitives.
#pragma once
#include <cstdint>

#include "serial/comstatus.h"
#include "serial/uartport.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/uart_regs.h"

namespace serial::detail {

namespace reg = plat::pc::uart;

inline uint8_t In(const UartPort* p, uint16_t offset) {
  return plat::pc::PortIn(static_cast<uint16_t>(p->base + offset));
}
inline void Out(const UartPort* p, uint16_t offset, uint8_t v) {
  plat::pc::PortOut(static_cast<uint16_t>(p->base + offset), v);
}
inline uint8_t InAt(uint16_t base, uint16_t offset) {
  return plat::pc::PortIn(static_cast<uint16_t>(base + offset));
}
inline void OutAt(uint16_t base, uint16_t offset, uint8_t v) {
  plat::pc::PortOut(static_cast<uint16_t>(base + offset), v);
}

inline constexpr uint8_t kIerNormal = 0x0D;   // received data, line and modem status
inline constexpr uint8_t kIerSending = 0x0F;  // plus transmitter empty
inline constexpr int kSlots = 4;

// The status of code; codes of 10000 and above go to the error procedure
// first.
ComStatus Report(UartPort* p, uint16_t code);

// Waits (bounded) for LSR bit 5, then writes one byte to THR; clears txIdle
// first while the transmitter interrupt is on.
void WriteThr(UartPort* p, uint8_t b);
// Waits (bounded) for an LSR bit; line errors seen meanwhile are kept.
bool WaitLsr(UartPort* p, uint8_t bit);
// Starts or continues sending from the transmit ring, unless flow holds it.
void TrySend(UartPort* p);
// Releases receive flow holds once the count is below the on thresholds.
void ReleaseRxFlow(UartPort* p);
// Reads LSR, MSR, RBR and IIR to clear anything pending (LSR and MSR into
// their shadows).
void ClearPending(UartPort* p);

// The procedures a port starts with: no reaction, never abort.
void DefaultErrorProc(UartPort* p, uint16_t code);
bool DefaultAbortCheck(UartPort* p);
// The sanity and IER tests of a UART at base.
bool UartAnswers(uint16_t base);

// The open-port table and the interrupt entries.
bool TakeSlots(UartPort* p);
void FreeSlots(UartPort* p);
plat::pc::InterruptHandler IsrEntry(int isrSlot);
void InstallExitProc();

// The interrupt routine's body for one port.
void ServicePort(UartPort* p);

}  // namespace serial::detail
