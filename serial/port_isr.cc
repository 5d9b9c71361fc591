// The interrupt routine and the transmit primitives it shares with the
// foreground.  Runs with interrupts disabled and never allocates.
#include "serial/port_internal.h"
#include "platform/clock.h"
#include "platform/pc/pic8259.h"

namespace serial::detail {
namespace {

// Services a port's UART interrupts and feeds its transmitter. ServicePort handles one pending
// source after another, storing received bytes, sending the next ring byte or latching line and
// modem status, and then acknowledges the interrupt controller. TrySend is the one place that
// takes bytes from the transmit ring, and it records in txBlocked what holds output. Foreground
// callers must keep interrupts off around it, since both sides change the same counts and
// pointers.
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kIirSourceMask = 0x06;  // bits 2-1
constexpr uint8_t kIirFifoBits = 0xC0;
constexpr uint8_t kLowSevenBits = 0x7F;
// Bounds that keep a device that never settles from holding the routine:
// sources handled per interrupt, and bytes taken per FIFO drain.
constexpr int kMaxSourcesPerInterrupt = 1024;
constexpr int kMaxFifoBytes = 64;
// A transmitter that does not report THR empty within this many ticks is
// given up on for that byte.
constexpr uint32_t kThrWaitTicks = 18;
constexpr int kFastPolls = 4;

void StoreByte(UartPort* p, uint8_t b, bool* full) {
  p->lastByte = b;
  if (p->swFlow) {
    // Ignoring the top bit lets a flow character with parity match: 0x93 becomes 0x13, the default
    // XOFF. Flow characters are consumed, not stored.
    uint8_t c = b & kLowSevenBits;
    if (c == p->xoffChar) {
      p->xoffReceived = 1;
      return;
    }
    if (c == p->xonChar) {
      p->xoffReceived = 0;
      if (p->outCount != 0) TrySend(p);
      return;
    }
    // Checked before storing, so with xoffLevel 80 the 81st byte triggers XOFF. xoffSent keeps it
    // from being repeated for each further byte.
    if (p->inCount >= p->xoffLevel && !p->xoffSent) {
      p->xoffSent = 1;
      WriteThr(p, p->xoffChar);
    }
  }
  if (p->mcrFlowMask != 0 && p->inCount >= p->hwOffLevel && !p->rxHeld) {
    // The opposite of the on level for each flow line: a normal line goes to 0, an inverted one to
    // 1.
    uint8_t offBits = (p->mcrOnBits ^ p->mcrFlowMask) & p->mcrFlowMask;
    p->mcrShadow = static_cast<uint8_t>((p->mcrShadow & ~p->mcrFlowMask) | offBits);
    Out(p, reg::kMcr, p->mcrShadow);
    p->rxHeld = 1;
  }
  if (p->inCount < p->inSize) {
    *p->inHead = b;
    if (++p->inHead == p->inEnd) p->inHead = p->inStart;
    ++p->inCount;
  } else {
    ++p->lostCount;
    *full = true;
  }
}

void ReceiveData(UartPort* p, uint8_t iir) {
  bool full = false;
  StoreByte(p, In(p, reg::kData), &full);
  // Without both FIFO bits set in IIR, one interrupt yields one byte.
  if (full || (iir & kIirFifoBits) != kIirFifoBits) return;
  for (int n = 0; n < kMaxFifoBytes; ++n) {
    uint8_t lsr = In(p, reg::kLsr);
    p->lsrErrors |= lsr;
    if (!(lsr & reg::kLsrDataReady)) break;
    StoreByte(p, In(p, reg::kData), &full);
    if (full) break;
  }
}

void TransmitterEmpty(UartPort* p) {
  p->txIdle = 1;
  p->lsrErrors |= In(p, reg::kLsr);
  if (p->outCount != 0 && p->txBlocked == kTxFree) {
    TrySend(p);
  } else {
    // Nothing can be sent now, so the transmitter interrupt goes off until TrySend enables it
    // again. txIdle stays set, which lets PutChar restart sending.
    p->ierShadow = kIerNormal;
    Out(p, reg::kIer, kIerNormal);
    p->thrIntOn = 0;
  }
}

}  // namespace

bool WaitLsr(UartPort* p, uint8_t bit) {
  uint32_t start = 0;
  for (int polls = 0;; ++polls) {
    uint8_t lsr = In(p, reg::kLsr);
    // Reading LSR clears its error bits in the UART, so they are saved on every poll.
    p->lsrErrors |= lsr & reg::kLsrErrorBits;
    if (lsr & bit) return true;
    // The clock is read only if the first polls fail, which keeps the usual case quick.
    if (polls == kFastPolls) start = plat::Ticks();
    if (polls > kFastPolls) {
      if (plat::TicksSince(start) > kThrWaitTicks) return false;
      plat::Idle();
    }
  }
}

void WriteThr(UartPort* p, uint8_t b) {
  if (p->thrIntOn) p->txIdle = 0;
  WaitLsr(p, reg::kLsrThre);
  Out(p, reg::kData, b);
}

void TrySend(UartPort* p) {
  // Nonzero when a watched line is not at its required level. If CTS is required high and reads
  // low, the XOR leaves the CTS bit set. The caller must have checked that outCount is not 0.
  if ((p->msrShadow ^ p->msrRequired) & p->msrMask) {
    p->txBlocked = kTxHeldByHardware;
    return;
  }
  if (p->swFlow && p->xoffReceived) {
    p->txBlocked = kTxHeldByXoff;
    return;
  }
  p->ierShadow = kIerSending;
  Out(p, reg::kIer, kIerSending);
  // Set before WriteThr, which clears txIdle only when this flag is on.
  p->thrIntOn = 1;
  WriteThr(p, *p->outTail);
  p->txBlocked = kTxFree;
  --p->outCount;
  if (++p->outTail == p->outEnd) p->outTail = p->outStart;
}

void ServicePort(UartPort* p) {
  uint8_t iir = In(p, reg::kIir);
  for (int n = 0; n < kMaxSourcesPerInterrupt && !(iir & reg::kIirNone); ++n) {
    // A 16550 FIFO time-out has 0x0C in its low bits; masked and shifted it gives 2, so it is
    // handled as received data.
    switch ((iir & kIirSourceMask) >> 1) {
      case 0:
        // Reading MSR clears its change bits, so earlier CTS, DSR and DCD changes are carried
        // over.
        p->msrShadow = static_cast<uint8_t>(In(p, reg::kMsr) |
                                            (p->msrShadow & (reg::kMsrDcts |
                                                             reg::kMsrDdsr |
                                                             reg::kMsrDdcd)));
        // The new line state may have lifted a hardware hold.
        if (p->outCount != 0) TrySend(p);
        break;
      case 1:
        TransmitterEmpty(p);
        break;
      case 2:
        ReceiveData(p, iir);
        break;
      case 3: {
        uint8_t lsr = In(p, reg::kLsr);
        p->lsrErrors |= lsr;
        if (lsr & reg::kLsrBreak) p->breakSeen = 1;
        break;
      }
    }
    iir = In(p, reg::kIir);
  }
  // An interrupt through the second controller needs an acknowledgement at both.
  if (p->options & kOptSecondPic) plat::pc::PortOut(plat::pc::kPicSlaveCmd, kEoi);
  plat::pc::PortOut(plat::pc::kPicMasterCmd, kEoi);
}

}  // namespace serial::detail
