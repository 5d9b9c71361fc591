// Opening and closing a port, and the line settings.
#include <new>

#include "serial/port_internal.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic8259.h"

namespace serial {

using namespace detail;

namespace {

// Opens, configures and closes a UART port. OpenPort checks and allocates first, probes the UART,
// saves its state, and only then installs the interrupt handler and applies the line settings; a
// failure undoes the steps already taken. ClosePort silences the hardware before it releases the
// slots and memory that the interrupt routine uses. The shadow fields of the record follow the
// register writes, so other code can change single bits.
constexpr uint16_t kMinBuffer = 10, kMaxBuffer = 65521;
constexpr uint32_t kMinBaud = 110, kMaxBaud = 115200;
constexpr uint8_t kProbeIerMask = 0xF0, kProbeIirMask = 0x30, kProbeMcrMask = 0xE0;
constexpr uint8_t kParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr uint8_t kSecondPicFirstIrq = 8;

// Also serves a half-built record, since delete[] accepts a null buffer.
void FreePort(UartPort* p) {
  delete[] p->inStart;
  delete[] p->outStart;
  delete p;
}

uint16_t PicData(uint8_t irq) {
  return irq >= kSecondPicFirstIrq ? plat::pc::kPicSlaveData : plat::pc::kPicMasterData;
}
// Each controller has eight inputs, so IRQ 10 is bit 2 of the second one, 0x04.
uint8_t PicBit(uint8_t irq) { return static_cast<uint8_t>(1u << (irq % 8)); }

void Unmask(UartPort* p) {
  uint16_t data = PicData(p->irq);
  plat::pc::PortOut(data, plat::pc::PortIn(data) & static_cast<uint8_t>(~PicBit(p->irq)));
  // Interrupts of the second controller arrive through the cascade input of the first, which must
  // be open too. The option bit tells ServicePort to acknowledge both.
  if (p->irq >= kSecondPicFirstIrq) {
    uint8_t cascade = static_cast<uint8_t>(1u << plat::pc::kCascadeIrq);
    plat::pc::PortOut(plat::pc::kPicMasterData,
                      plat::pc::PortIn(plat::pc::kPicMasterData) & static_cast<uint8_t>(~cascade));
    p->options |= kOptSecondPic;
  }
}

void Mask(UartPort* p) {
  uint16_t data = PicData(p->irq);
  // Masks only this IRQ. The cascade stays open, as other devices on the second controller may
  // depend on it.
  plat::pc::PortOut(data, plat::pc::PortIn(data) | PicBit(p->irq));
}

void Activate(UartPort* p) {
  plat::pc::InterruptsOff off;
  Out(p, reg::kIer, 0);
  Out(p, reg::kIer, kIerNormal);
  p->ierShadow = kIerNormal;
  ClearPending(p);
  // The handler must be in place before the IRQ is unmasked. OUT2 comes last because on a PC it
  // gates the UART's interrupt line.
  plat::pc::SetVector(p->vector, IsrEntry(p->isrSlot));
  Unmask(p);
  p->mcrShadow = In(p, reg::kMcr) | reg::kMcrOut2;
  Out(p, reg::kMcr, p->mcrShadow);
}

void Deactivate(UartPort* p) {
  plat::pc::InterruptsOff off;
  // Drops OUT2 first, cutting the interrupt line before the UART and controller are quieted.
  p->mcrShadow = In(p, reg::kMcr) & static_cast<uint8_t>(~reg::kMcrOut2);
  Out(p, reg::kMcr, p->mcrShadow);
  Out(p, reg::kIer, 0);
  ClearPending(p);
  Mask(p);
}

// The sanity and IER tests shared with the type probe.
bool UartProbe(uint16_t base) {
  uint8_t ier = InAt(base, reg::kIer);
  // These bits read as zero on a UART that is present, while an empty bus address commonly reads
  // 0xFF and fails.
  if ((ier & kProbeIerMask) || (InAt(base, reg::kIir) & kProbeIirMask) ||
      (InAt(base, reg::kMcr) & kProbeMcrMask)) {
    return false;
  }
  OutAt(base, reg::kIer, 0);
  bool ok = InAt(base, reg::kIer) == 0;
  OutAt(base, reg::kIer, ier);
  return ok;
}

void SaveState(UartPort* p) {
  UartPort::Saved& s = p->saved;
  plat::pc::InterruptsOff off;
  s.ier = In(p, reg::kIer);
  s.mcr = In(p, reg::kMcr);
  s.lcr = In(p, reg::kLcr);
  // With DLAB set, the data and IER offsets address the divisor latch. LCR must be written back
  // before either is used normally again.
  Out(p, reg::kLcr, s.lcr | reg::kLcrDlab);
  s.dll = In(p, reg::kData);
  s.dlm = In(p, reg::kIer);
  Out(p, reg::kLcr, s.lcr);
  uint8_t iir = In(p, reg::kIir);
  s.fifo = (iir & reg::kIirFifoOn) == reg::kIirFifoOn ? reg::kIirFifoOn : 0;
  s.vector = plat::pc::GetVector(p->vector);
}

void RestoreState(UartPort* p) {
  const UartPort::Saved& s = p->saved;
  plat::pc::InterruptsOff off;
  // The divisor goes in while DLAB is set, and writing the saved LCR then ends that access. IER is
  // restored last, after the other settings are in place.
  Out(p, reg::kLcr, reg::kLcrDlab);
  Out(p, reg::kData, s.dll);
  Out(p, reg::kIer, s.dlm);
  Out(p, reg::kLcr, s.lcr);
  constexpr uint8_t kFifoOnTrigger14 = 0xC1;
  if (s.fifo) Out(p, reg::kFcr, kFifoOnTrigger14);
  Out(p, reg::kMcr, s.mcr);
  Out(p, reg::kIer, s.ier);
}

// Reads the UART's current divisor, LCR, DTR and RTS into the record.
void ReadBackLine(UartPort* p) {
  // Waits for the shift register to empty, so a character still going out is not disturbed.
  WaitLsr(p, reg::kLsrTemt);
  plat::pc::InterruptsOff off;
  uint8_t lcr = In(p, reg::kLcr);
  Out(p, reg::kLcr, lcr | reg::kLcrDlab);
  uint16_t divisor = static_cast<uint16_t>(In(p, reg::kData) | (In(p, reg::kIer) << 8));
  Out(p, reg::kLcr, lcr);
  // A zero divisor is recorded as baud 0 instead of being divided by.
  p->baud = divisor ? reg::kDivisorClock / divisor : 0;
  p->lcrShadow = lcr;
  p->dataBits = static_cast<uint8_t>(5 + (lcr & reg::kLcrWordMask));
  p->stopBits = (lcr & reg::kLcrStop2) ? 2 : 1;
  p->parity = kParityNone;
  for (uint8_t i = 0; i < sizeof kParityBits; ++i) {
    // The index in kParityBits is the parity value, so 0x18 gives 2. A pattern not in the table
    // leaves kParityNone.
    if ((lcr & 0x38) == kParityBits[i]) p->parity = i;
  }
  p->mcrShadow = In(p, reg::kMcr);
}

void SetUp(UartPort* p) {
  p->inHead = p->inTail = p->inStart;
  p->outHead = p->outTail = p->outStart;
  // Equal head and tail pointers can mean empty or full; the counts tell which.
  p->inCount = p->outCount = p->lostCount = 0;
  p->swFlow = p->xoffReceived = p->xoffSent = 0;
  p->xonChar = 0x11;
  p->xoffChar = 0x13;
  p->msrRequired = p->msrMask = p->mcrOnBits = p->mcrFlowMask = p->rxHeld = 0;
  p->txBlocked = kTxFree;
  // Must start as 1, or the first PutChar would queue its byte without starting the transmitter.
  p->txIdle = 1;
  p->thrIntOn = 0;
  p->breakSeen = 0;
  p->lsrErrors = 0;
  p->closeProc = &ClosePort;
  p->errorProc = &DefaultErrorProc;
  p->abortCheck = &DefaultAbortCheck;
  ReadBackLine(p);
}

}  // namespace

namespace detail {
void DefaultErrorProc(UartPort*, uint16_t) {}
bool DefaultAbortCheck(UartPort*) { return false; }

void ClearPending(UartPort* p) {
  // Assigned, not OR-ed, so errors latched earlier are forgotten. The data read below also
  // discards a waiting byte.
  p->lsrErrors = In(p, reg::kLsr);
  p->msrShadow = In(p, reg::kMsr);
  In(p, reg::kData);
  In(p, reg::kIir);
}
bool UartAnswers(uint16_t base) { return UartProbe(base); }
}  // namespace detail

PortOpen OpenPort(uint8_t portIndex, uint16_t base, uint8_t irq, uint8_t vector,
                  uint32_t baud, uint8_t parity, uint8_t dataBits,
                  uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                  uint16_t options) {
  InstallExitProc();
  if (inSize < kMinBuffer || inSize > kMaxBuffer || outSize < kMinBuffer ||
      outSize > kMaxBuffer) {
    return {nullptr, kComBadBufferSize};
  }
  // Value initialization starts options at zero, so Unmask can add its bit before the caller's
  // options are stored.
  UartPort* p = new (std::nothrow) UartPort{};
  if (p) {
    p->inStart = new (std::nothrow) uint8_t[inSize];
    p->outStart = new (std::nothrow) uint8_t[outSize];
  }
  if (!p || !p->inStart || !p->outStart) {
    if (p) FreePort(p);
    return {nullptr, kComNoMemory};
  }
  p->base = base;
  p->portIndex = portIndex;
  // Keeps the IRQ within 0 to 15, the inputs of the two controllers.
  p->irq = static_cast<uint8_t>(irq & 0x0F);
  p->vector = vector;
  p->inSize = inSize;
  p->outSize = outSize;
  p->inEnd = p->inStart + inSize;
  p->outEnd = p->outStart + outSize;
  if (!UartProbe(base)) {
    FreePort(p);
    return {nullptr, kComNoUart};
  }
  SaveState(p);
  // No handler is installed yet, so freeing the record is enough on failure.
  if (!TakeSlots(p)) {
    FreePort(p);
    return {nullptr, kComNoSlot};
  }
  // The rings and default procedures must be ready before Activate, after which an interrupt may
  // use them.
  SetUp(p);
  Activate(p);
  if (const ComStatus failed = SetLine(p, baud, parity, dataBits, stopBits); !failed.ok()) {
    // Undoes Activate and TakeSlots in reverse order, freeing the record only when no interrupt
    // can reach it.
    Deactivate(p);
    plat::pc::SetVector(p->vector, p->saved.vector);
    FreeSlots(p);
    FreePort(p);
    return {nullptr, failed};
  }
  // kOptSecondPic follows from the IRQ, so the caller's bit is dropped and the one set by Unmask
  // is kept.
  p->options = static_cast<uint16_t>((options & ~kOptSecondPic) |
                                     (p->options & kOptSecondPic));
  bool raise = options & kOptRaiseAtOpen;
  SetModemLines(p, raise, raise);
  return {PortOwner(p), kComOk};
}

void PortCloser::operator()(UartPort* p) const { ClosePort(p); }

void ClosePort(UartPort* p) {
  if (!p) return;
  Deactivate(p);
  if (p->options & kOptRestoreAll) RestoreState(p);
  plat::pc::SetVector(p->vector, p->saved.vector);
  // Comes after RestoreState, so with both options set DTR and RTS still end up low.
  if (p->options & kOptDropOnClose) Out(p, reg::kMcr, 0);
  ClearPending(p);
  FreeSlots(p);
  FreePort(p);
}

ComStatus SetLine(UartPort* p, uint32_t baud, uint8_t parity, uint8_t dataBits,
                  uint8_t stopBits) {
  // Both checks come before any register write, so a refused call changes nothing. Baud 0 means
  // keep the current divisor.
  if (baud != 0 && (baud < kMinBaud || baud > kMaxBaud)) return Report(p, kComBadBaud);
  if (parity > kParitySpace || dataBits < 5 || dataBits > 8 || stopBits < 1 ||
      stopBits > 2) {
    return Report(p, kComBadArgument);
  }
  // Parity 2, 8 data bits and 1 stop bit give 0x18 | 3 = 0x1B.
  uint8_t lcr = static_cast<uint8_t>(kParityBits[parity] | (dataBits - 5) |
                                     (stopBits == 2 ? reg::kLcrStop2 : 0));
  {
    plat::pc::InterruptsOff off;
    if (baud != 0) {
      uint16_t divisor = static_cast<uint16_t>(reg::kDivisorClock / baud);
      uint8_t old = In(p, reg::kLcr);
      Out(p, reg::kLcr, old | reg::kLcrDlab);
      Out(p, reg::kData, static_cast<uint8_t>(divisor));
      Out(p, reg::kIer, static_cast<uint8_t>(divisor >> 8));
      Out(p, reg::kLcr, old);
      // Holds the requested rate; the divisor is rounded down, so the real rate can differ
      // slightly.
      p->baud = baud;
    }
    Out(p, reg::kLcr, lcr);
    p->lcrShadow = lcr;
    p->parity = parity;
    p->dataBits = dataBits;
    p->stopBits = stopBits;
    // Drops status and a byte received around the speed change.
    if (baud != 0) ClearPending(p);
  }
  return kComOk;
}

void SetModemLines(UartPort* p, bool dtr, bool rts) {
  plat::pc::InterruptsOff off;
  // OUT2 is kept on whatever the arguments, because without it the port's interrupts would stop.
  // MCR bits other than these three are cleared.
  p->mcrShadow = static_cast<uint8_t>(reg::kMcrOut2 | (dtr ? reg::kMcrDtr : 0) |
                                      (rts ? reg::kMcrRts : 0));
  Out(p, reg::kMcr, p->mcrShadow);
}

}  // namespace serial
