// The emulated PC around the serial driver: the I/O bus, the 8259 pair, the
// vector table and the serial ports COM1-COM4 at their usual places
// (3F8h IRQ 4, 2F8h IRQ 3, 3E8h IRQ 4, 2E8h IRQ 3).
//
// Each COM port's UART comes into being at the first access to its ports,
// with the line named by the environment variable RB_COM1 .. RB_COM4
// (default tty:/dev/ttyS0 .. tty:/dev/ttyS3) and the UART type named by
// RB_COM1_UART .. RB_COM4_UART (8250B, 16450, 16550 or 16550A; default
// 16550A).  When the line cannot be opened nothing answers at that base, as
// on a PC without the card; ComProblem() then says why.
//
// The machine installs the clock's interrupt hook: at every tick read, delay
// or idle wait it services every UART's line and delivers pending
// interrupts.  Lines are registered as wait sources so that waits wake when
// data arrives.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/line.h"
#include "platform/pc/uart.h"

namespace plat::pc {

class PicPair;

PicPair& Pic();

// Runs every UART's Service() and delivers pending interrupts.
void ServiceMachine();

// Puts a UART at base with the given IRQ, replacing whatever was there
// (tests and tools; the COM ports are otherwise made on first access).
// line may be null (nothing connected).  Returns the UART (owned by the
// machine).
Uart* InstallUart(uint16_t base, uint8_t irq, UartType type,
                  std::unique_ptr<plat::line::Line> line);
void RemoveUart(uint16_t base);

// Why COM n (1..4) has no UART, or "" when it has one or was not touched.
std::string ComProblem(int com);

// Removes every UART and resets the controllers, the vector table and the
// interrupt flag (tests).
void ResetMachine();

// Parses "8250B", "16450" (or "8250A"), "16550", "16550A"; false otherwise.
bool ParseUartType(const std::string& name, UartType* type);

}  // namespace plat::pc
