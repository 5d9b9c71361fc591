// Register map of the 8250/16450/16550 family: offsets from the base
// address and the bits the models use.
#pragma once
#include <cstdint>

namespace plat::pc::uart {

// Offsets.  RBR/THR/DLL share 0, IER/DLM share 1 (DLL/DLM while LCR.DLAB).
inline constexpr uint16_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3,
                          kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7;
inline constexpr uint16_t kPortCount = 8;

// IER
inline constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerLine = 0x04,
                         kIerModem = 0x08, kIerMask = 0x0F;
// IIR: bit 0 set = nothing pending; bits 3-1 the source; bits 7-6 FIFO state
inline constexpr uint8_t kIirNone = 0x01, kIirModem = 0x00, kIirThre = 0x02,
                         kIirRx = 0x04, kIirLine = 0x06, kIirTimeout = 0x0C,
                         kIirFifoBroken = 0x80, kIirFifoOn = 0xC0;
// FCR
inline constexpr uint8_t kFcrEnable = 0x01, kFcrClearRx = 0x02,
                         kFcrClearTx = 0x04, kFcrTriggerMask = 0xC0;
// LCR
inline constexpr uint8_t kLcrWordMask = 0x03, kLcrStop2 = 0x04,
                         kLcrParityOn = 0x08, kLcrParityEven = 0x10,
                         kLcrParitySticky = 0x20, kLcrBreak = 0x40,
                         kLcrDlab = 0x80;
// MCR
inline constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04,
                         kMcrOut2 = 0x08, kMcrLoop = 0x10, kMcrMask = 0x1F;
// LSR
inline constexpr uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02,
                         kLsrParity = 0x04, kLsrFraming = 0x08,
                         kLsrBreak = 0x10, kLsrThre = 0x20, kLsrTemt = 0x40,
                         kLsrFifoError = 0x80, kLsrErrorBits = 0x1E;
// MSR
inline constexpr uint8_t kMsrDcts = 0x01, kMsrDdsr = 0x02, kMsrTeri = 0x04,
                         kMsrDdcd = 0x08, kMsrDeltaBits = 0x0F, kMsrCts = 0x10,
                         kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// The divisor's clock: 1.8432 MHz / 16.
inline constexpr uint32_t kDivisorClock = 115200;
inline constexpr int kFifoDepth = 16;

}  // namespace plat::pc::uart
