// The interrupt-driven serial port driver: one UartPort per open UART with a
// receive and a transmit ring, hardware (CTS/DSR, RTS/DTR) and software
// (XON/XOFF) flow control, and the UART type probe.
//
// Ownership: OpenPort allocates the record and both rings and hands them to
// a PortOwner, which closes the port (ClosePort frees them) when it goes.  The interrupt routine and the foreground share the rings, counts,
// shadows and flow flags: the routine alone moves inHead and outTail, the
// foreground alone moves inTail and outHead, and the foreground disables
// interrupts around every read-modify-write of shared state.  At most four
// ports are open at once.  An exit procedure closes every port still open
// when the program ends, so the old interrupt vector is always put back.
// The open-port table is the driver's one process-wide state, because the
// interrupt entries (fixed vectors) must find their port in it and the exit
// chain every port still open.
//
// Every operation that can fail returns its status (serial/comstatus.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/cpu.h"
#include "serial/comstatus.h"

namespace serial {

struct UartPort;
using PortCloseProc = void (*)(UartPort* port);
using PortErrorProc = void (*)(UartPort* port, uint16_t code);
using PortAbortCheck = bool (*)(UartPort* port);

// Option flags of a port.
inline constexpr uint16_t kOptPartialRead = 0x01;    // string read takes what arrived
inline constexpr uint16_t kOptKeepDelimiter = 0x02;  // string read keeps its delimiter
inline constexpr uint16_t kOptNoRoomCheck = 0x04;    // string write skips the room check
inline constexpr uint16_t kOptDelimAnyCase = 0x08;   // delimiter letters in either case
inline constexpr uint16_t kOptRestoreAll = 0x10;     // close restores every saved register
inline constexpr uint16_t kOptDropOnClose = 0x20;    // close writes MCR := 0
inline constexpr uint16_t kOptRaiseAtOpen = 0x40;    // open raises DTR and RTS
inline constexpr uint16_t kOptSecondPic = 0x1000;    // set by the driver: IRQ 8-15

// Parity values.
inline constexpr uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2,
                         kParityMark = 3, kParitySpace = 4;

// Flow options of HwFlowOn.
inline constexpr uint8_t kFlowDtr = 0x01, kFlowRts = 0x02, kFlowDsr = 0x04,
                         kFlowCts = 0x08, kFlowDtrInverted = 0x10,
                         kFlowRtsInverted = 0x20, kFlowDsrLow = 0x40,
                         kFlowCtsLow = 0x80;

// UART types of UartType.
inline constexpr uint8_t kUartNone = 0, kUart8250B = 1, kUart16450 = 2,
                         kUart16550 = 3, kUart16550A = 4;

struct UartPort {
  uint16_t base;
  uint16_t options;
  uint16_t inSize;
  uint16_t inCount;
  uint16_t outSize;
  uint16_t outCount;
  uint16_t lostCount;
  uint16_t xoffLevel, xonLevel;
  uint16_t hwOffLevel, hwOnLevel;
  uint32_t baud;
  uint8_t *inStart, *inHead, *inTail, *inEnd;      // inEnd: one past the ring
  uint8_t *outStart, *outHead, *outTail, *outEnd;  // outEnd: one past the ring
  uint8_t portIndex;
  uint8_t vector;
  uint8_t irq;
  uint8_t ierShadow;
  uint8_t tableSlot, isrSlot;  // 1..4
  uint8_t msrShadow;
  uint8_t mcrShadow;
  uint8_t lsrErrors;
  uint8_t lcrShadow;
  uint8_t swFlow, xoffReceived, xoffSent;
  uint8_t xonChar, xoffChar;
  uint8_t breakSeen;
  uint8_t txIdle;
  uint8_t thrIntOn;
  uint8_t parity, dataBits, stopBits;
  uint8_t lastByte;
  uint8_t txBlocked;  // 0 free, 1 held by hardware flow, 2 held by XOFF
  uint8_t msrRequired, msrMask;
  uint8_t mcrOnBits, mcrFlowMask;
  uint8_t rxHeld;
  PortCloseProc closeProc;
  PortErrorProc errorProc;
  PortAbortCheck abortCheck;
  struct Saved {
    uint8_t ier, mcr, lcr, dll, dlm;
    uint8_t fifo;  // IIR bits 7-6 of a 16550A, 0 otherwise
    plat::pc::InterruptHandler vector;
  } saved;
};

inline constexpr uint8_t kTxFree = 0, kTxHeldByHardware = 1, kTxHeldByXoff = 2;

// What the reads return: the byte (0FFh when none was read) or the bytes,
// with the read's status (a line error or lost bytes come with a byte read
// all the same).
struct [[nodiscard]] ByteRead {
  uint8_t byte = 0xFF;
  ComStatus status;
};
struct [[nodiscard]] StringRead {
  std::string text;
  ComStatus status;
};

// The owner of an open port: closes it when it goes.  The exit chain closes
// the ports still open when the program ends without unwinding (a signal,
// ProgramExit): an owner lives where the program's end does not destroy it
// after that (a local, a member of one), never in a static object.
struct PortCloser {
  void operator()(UartPort* port) const;
};
using PortOwner = std::unique_ptr<UartPort, PortCloser>;

// An open: the port, or none with the status that says why.
struct [[nodiscard]] PortOpen {
  PortOwner port;
  ComStatus status;
};

// Opening and closing.
PortOpen OpenPort(uint8_t portIndex, uint16_t base, uint8_t irq, uint8_t vector,
                  uint32_t baud, uint8_t parity, uint8_t dataBits,
                  uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                  uint16_t options);
// What a PortOwner does when it goes (and the exit chain's clean-up with
// what is left): the port deactivated, its vector put back, the record and
// rings freed.
void ClosePort(UartPort* port);

// Line settings; a baud of 0 keeps the divisor the UART has.
ComStatus SetLine(UartPort* port, uint32_t baud, uint8_t parity, uint8_t dataBits,
                  uint8_t stopBits);
void SetModemLines(UartPort* port, bool dtr, bool rts);  // MCR := OUT2|DTR|RTS

// Transmit.
ComStatus PutChar(UartPort* port, uint8_t b);
ComStatus PutString(UartPort* port, std::string_view s);
bool TransReady(UartPort* port);
uint16_t OutBuffUsed(UartPort* port);
ComStatus DrainOut(UartPort* port, uint32_t ticks);

// Receive.
bool CharReady(UartPort* port);
uint16_t InBuffUsed(UartPort* port);
ByteRead GetChar(UartPort* port);
// The n-th buffered byte (n from 1) without removing it, waiting up to
// timeoutTicks for n bytes to arrive.
ByteRead PeekChar(UartPort* port, uint16_t n, uint32_t timeoutTicks);
// The bytes up to a delimiter (any byte of delims), waiting up to
// timeoutTicks.  The options of the port decide whether the delimiter is
// kept, whether letters match in either case and whether a time-out returns
// what has arrived.  A string holds at most 255 bytes: 255 bytes without a
// delimiter are returned as they are.
StringRead GetString(UartPort* port, std::string_view delims, uint32_t timeoutTicks);
void FlushIn(UartPort* port);

// Modem status.
uint8_t ModemStatus(UartPort* port, uint8_t keepMask);
bool Carrier(UartPort* port);
bool RingSeen(UartPort* port);

// Flow control.
ComStatus HwFlowOn(UartPort* port, uint16_t offLevel, uint16_t onLevel, uint8_t flowOptions);
void HwFlowOff(UartPort* port);
// Software flow: XOFF is sent when offLevel bytes are buffered, XON when
// reading brings the count below onLevel; a received XOFF holds the
// transmitter until XON.
ComStatus SwFlowOn(UartPort* port, uint16_t offLevel, uint16_t onLevel);
void SwFlowOff(UartPort* port);

// Procedures of the port (nullptr installs the default).
void SetErrorProc(UartPort* port, PortErrorProc proc);
void SetAbortCheck(UartPort* port, PortAbortCheck check);

// UART detection and FIFO control.
uint8_t UartType(uint16_t base, bool check);
const char* UartTypeName(uint8_t type);  // "No UART" .. "16550A"
void SetFifo(uint16_t base, bool on, uint8_t triggerLevel);

}  // namespace serial
