// Hardware and software flow control.
#include "serial/port_internal.h"
#include "platform/pc/cpu.h"

namespace serial {

using namespace detail;

namespace {
// Switches receive and transmit flow control on and off for an open port. These functions only set
// thresholds, masks and flags; the interrupt routine and the transmit and receive primitives act
// on them, so each change is made with interrupts off. Switching a kind of flow off also restarts
// output that it was holding.
constexpr uint16_t kMinLevel = 10;
constexpr uint8_t kMsrCts = reg::kMsrCts, kMsrDsr = reg::kMsrDsr;

// Accepts 10 <= onLevel <= offLevel <= inSize. With a ring of 100, off 80 and on 20 pass.
bool LevelsValid(const UartPort* p, uint16_t offLevel, uint16_t onLevel) {
  return offLevel >= kMinLevel && offLevel <= p->inSize && onLevel >= kMinLevel &&
         onLevel <= offLevel;
}
}  // namespace

ComStatus HwFlowOn(UartPort* p, uint16_t offLevel, uint16_t onLevel, uint8_t flow) {
  if (!LevelsValid(p, offLevel, onLevel)) return Report(p, kComBadFlowLevels);
  if (flow == 0) return Report(p, kComBadArgument);
  uint8_t mask = 0, required = 0, lines = 0, onBits = 0;
  if (flow & kFlowDsr) {
    mask |= kMsrDsr;
    // The required bit is the level that permits sending. TrySend holds output when a masked line
    // differs from it, so with kFlowCtsLow a high CTS holds.
    if (!(flow & kFlowDsrLow)) required |= kMsrDsr;
  }
  if (flow & kFlowCts) {
    mask |= kMsrCts;
    if (!(flow & kFlowCtsLow)) required |= kMsrCts;
  }
  if (flow & kFlowDtr) {
    lines |= reg::kMcrDtr;
    if (!(flow & kFlowDtrInverted)) onBits |= reg::kMcrDtr;
  }
  if (flow & kFlowRts) {
    lines |= reg::kMcrRts;
    if (!(flow & kFlowRtsInverted)) onBits |= reg::kMcrRts;
  }
  plat::pc::InterruptsOff off;
  p->hwOffLevel = offLevel;
  p->hwOnLevel = onLevel;
  p->msrMask = mask;
  p->msrRequired = required;
  p->mcrFlowMask = lines;
  p->mcrOnBits = onBits;
  p->rxHeld = 0;
  if (lines) {
    // Drives the chosen lines to their receiving state, which agrees with rxHeld just cleared.
    p->mcrShadow = static_cast<uint8_t>((p->mcrShadow & ~lines) | onBits);
    Out(p, reg::kMcr, p->mcrShadow);
  }
  return kComOk;
}

void HwFlowOff(UartPort* p) {
  plat::pc::InterruptsOff off;
  // Must come before the masks are zeroed, since they tell which lines to put back and to what
  // level.
  if (p->rxHeld) {
    p->mcrShadow = static_cast<uint8_t>((p->mcrShadow & ~p->mcrFlowMask) | p->mcrOnBits);
    Out(p, reg::kMcr, p->mcrShadow);
  }
  p->msrMask = p->msrRequired = p->mcrFlowMask = p->mcrOnBits = p->rxHeld = 0;
  // TrySend takes a byte without checking the count, so the ring must not be empty.
  if (p->txBlocked == kTxHeldByHardware && p->outCount != 0) TrySend(p);
}

ComStatus SwFlowOn(UartPort* p, uint16_t offLevel, uint16_t onLevel) {
  if (!LevelsValid(p, offLevel, onLevel)) return Report(p, kComBadFlowLevels);
  plat::pc::InterruptsOff off;
  p->xoffLevel = offLevel;
  p->xonLevel = onLevel;
  p->xoffReceived = p->xoffSent = 0;
  p->swFlow = 1;
  return kComOk;
}

void SwFlowOff(UartPort* p) {
  plat::pc::InterruptsOff off;
  // Remembered before the flag is cleared, because output stopped by XOFF has to be restarted
  // here.
  bool held = p->xoffReceived;
  p->swFlow = p->xoffReceived = p->xoffSent = 0;
  if (held && p->outCount != 0) TrySend(p);
}

}  // namespace serial
