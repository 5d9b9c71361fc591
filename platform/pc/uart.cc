/*
 * Emulates a serial chip's registers on top of a Line. In and Out dispatch on the register offset,
 * and writes can become transmitted bytes, framing or modem-control calls. Service works from the
 * other side: it polls the line, retries a byte still waiting in THR, fills the receiver and
 * samples the modem inputs. In, Out and Service then call UpdateIrq, which derives the request
 * line from the pending sources. The line may be absent, so code that uses it tests for that
 * first.
 */
#include "platform/pc/uart.h"

#include "platform/pc/pic8259.h"
#include "platform/pc/uart_regs.h"

namespace plat::pc {

using namespace uart;

namespace {

// Indexed by the top two FCR bits: 80h gives index 2, a trigger at 8 bytes.
constexpr uint8_t kTriggerLevels[4] = {1, 4, 8, 14};
// Must not be smaller than RxCapacity(), since Receive may fill that many bytes of the buffer.
constexpr size_t kRxChunk = kFifoDepth;

}  // namespace

Uart::Uart(UartType type, uint8_t irq, PicPair* pic,
           std::unique_ptr<plat::line::Line> line)
    : type_(type), irq_(irq), pic_(pic), line_(std::move(line)) {
  if (line_) plat::AddWaitSource(line_.get());
  SendFraming();
  SendControl();
  RefreshInputs();
  // Levels already present at creation must not show up as changes and raise a modem interrupt.
  msr_ &= static_cast<uint8_t>(~kMsrDeltaBits);
}

Uart::~Uart() {
  // The controller counts holders, so a UART that vanished with its request high would hold the
  // shared line up.
  if (irqHigh_) pic_->SetIrqLine(irq_, false);
  if (line_) plat::RemoveWaitSource(line_.get());
}

bool Uart::FifoOn() const {
  return type_ == UartType::k16550A && (fcr_ & kFcrEnable);
}

size_t Uart::RxCapacity() const { return FifoOn() ? kFifoDepth : 1; }

void Uart::PushRx(uint8_t byte, uint8_t errors) {
  if (rx_.size() >= RxCapacity()) {
    lsrErrors_ |= kLsrOverrun;  // the byte in the shift register is lost
    return;
  }
  rx_.push_back({byte, errors});
  lsrErrors_ |= errors;
}

void Uart::FillRx() {
  if (!line_ || (mcr_ & kMcrLoop)) return;
  // A break enters as a zero byte carrying its error bits, ahead of the data still held by the
  // line.
  if (line_->TakeBreak()) PushRx(0, kLsrBreak | kLsrFraming);
  while (rx_.size() < RxCapacity()) {
    uint8_t buf[kRxChunk];
    size_t n;
    {
      LineCall guard(this);
      n = line_->Receive(buf, RxCapacity() - rx_.size());
    }
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) PushRx(buf[i], 0);
  }
}

uint8_t Uart::ReadRbr() {
  if (!rx_.empty()) {
    rbr_ = rx_.front().data;
    rx_.pop_front();
  }
  return rbr_;  // an empty receiver reads its last byte again
}

void Uart::FlushThr() {
  if (!thrFull_) return;
  thrFull_ = false;  // first: the Line may call the clock, which services us
  if (mcr_ & kMcrLoop) {
    PushRx(thr_, 0);
  } else if (line_) {
    LineCall guard(this);
    if (line_->Transmit(&thr_, 1) != 1) {
      thrFull_ = true;  // the line is full: the byte waits in THR
      return;
    }
  }
  // The byte has been looped back, taken by the line or, with no line, dropped. A refused byte
  // returns earlier and raises no THRE source until a later flush succeeds.
  threPending_ = true;
}

void Uart::WriteThr(uint8_t value) {
  if (thrFull_) FlushThr();
  thr_ = value;  // a byte still waiting is overwritten, as on the chip
  thrFull_ = true;
  threPending_ = false;
  FlushThr();
}

uint8_t Uart::PendingSource() const {
  // Tests run in the chip's priority order; the first match hides lower ones until it is dealt
  // with.
  if ((ier_ & kIerLine) && (lsrErrors_ & kLsrErrorBits)) return kIirLine;
  if ((ier_ & kIerRx) && !rx_.empty()) {
    if (!FifoOn()) return kIirRx;
    // Below the trigger level a FIFO reports a character time-out; the
    // model raises it at once instead of after four character times.
    return rx_.size() >= kTriggerLevels[fcr_ >> 6] ? kIirRx : kIirTimeout;
  }
  if ((ier_ & kIerThre) && threPending_) return kIirThre;
  if ((ier_ & kIerModem) && (msr_ & kMsrDeltaBits)) return kIirModem;
  return kIirNone;
}

uint8_t Uart::ReadIir() {
  uint8_t source = PendingSource();
  uint8_t fifo = 0;
  if (fcr_ & kFcrEnable) {
    if (type_ == UartType::k16550A) fifo = kIirFifoOn;
    if (type_ == UartType::k16550) fifo = kIirFifoBroken;
  }
  // Only when THRE is the source reported; hidden behind received data, it stays pending for a
  // later read.
  if (source == kIirThre) threPending_ = false;  // reading IIR clears it
  return static_cast<uint8_t>(source | fifo);
}

uint8_t Uart::ReadLsr() {
  // Lets a program that polls LSR push out a byte the line refused before.
  FlushThr();
  uint8_t v = lsrErrors_;
  if (!rx_.empty()) v |= kLsrDataReady;
  if (!thrFull_) v |= kLsrThre | kLsrTemt;
  if (FifoOn()) {
    for (const RxByte& b : rx_) {
      if (b.errors) v |= kLsrFifoError;
    }
  }
  lsrErrors_ = 0;
  return v;
}

void Uart::RefreshInputs() {
  plat::line::ModemInputs in;
  if (mcr_ & kMcrLoop) {
    in.cts = mcr_ & kMcrRts;
    in.dsr = mcr_ & kMcrDtr;
    in.ri = mcr_ & kMcrOut1;
    in.dcd = mcr_ & kMcrOut2;
  } else if (line_) {
    in = line_->Inputs();
  }
  uint8_t now = static_cast<uint8_t>((in.cts ? kMsrCts : 0) |
                                     (in.dsr ? kMsrDsr : 0) |
                                     (in.ri ? kMsrRi : 0) |
                                     (in.dcd ? kMsrDcd : 0));
  // Deltas build up until ReadMsr clears them: CTS dropping turns 10h into 01h, and its return
  // gives 11h.
  uint8_t before = msr_ & 0xF0;
  uint8_t changed = now ^ before;
  uint8_t delta = msr_ & kMsrDeltaBits;
  if (changed & kMsrCts) delta |= kMsrDcts;
  if (changed & kMsrDsr) delta |= kMsrDdsr;
  if (changed & kMsrDcd) delta |= kMsrDdcd;
  if ((before & kMsrRi) && !(now & kMsrRi)) delta |= kMsrTeri;  // ring ended
  msr_ = static_cast<uint8_t>(now | delta);
}

uint8_t Uart::ReadMsr() {
  RefreshInputs();
  uint8_t v = msr_;
  msr_ &= static_cast<uint8_t>(~kMsrDeltaBits);
  return v;
}

void Uart::SendFraming() {
  if (!line_) return;
  plat::line::Framing f;
  // Divisor 0 counts as 65536; testing for it also avoids dividing by zero, and the added 1 keeps
  // the rate above zero.
  f.baud = divisor_ ? kDivisorClock / divisor_ : kDivisorClock / 65536 + 1;
  // LCR 03h gives 5 + 3 = 8 data bits, one stop bit and no parity.
  f.dataBits = static_cast<uint8_t>(5 + (lcr_ & kLcrWordMask));
  f.stopBits = (lcr_ & kLcrStop2) ? 2 : 1;
  if (!(lcr_ & kLcrParityOn)) {
    f.parity = plat::line::Parity::kNone;
  } else if (lcr_ & kLcrParitySticky) {
    f.parity = (lcr_ & kLcrParityEven) ? plat::line::Parity::kSpace
                                       : plat::line::Parity::kMark;
  } else {
    f.parity = (lcr_ & kLcrParityEven) ? plat::line::Parity::kEven
                                       : plat::line::Parity::kOdd;
  }
  line_->SetFraming(f);
}

void Uart::SendControl() {
  if (!line_) return;
  bool loop = mcr_ & kMcrLoop;  // in loopback the outputs are held inactive
  line_->SetControl(!loop && (mcr_ & kMcrDtr), !loop && (mcr_ & kMcrRts));
}

void Uart::WriteFcr(uint8_t value) {
  if (type_ != UartType::k16550 && type_ != UartType::k16550A) return;
  if ((value ^ fcr_) & kFcrEnable) rx_.clear();  // switching empties both
  if (value & kFcrClearRx) rx_.clear();
  fcr_ = static_cast<uint8_t>(value & (kFcrEnable | kFcrTriggerMask));
}

uint8_t Uart::In(uint16_t offset) {
  uint8_t v = kFloatingBus;
  bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case kData: v = dlab ? static_cast<uint8_t>(divisor_) : ReadRbr(); break;
    case kIer: v = dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_; break;
    case kIir: v = ReadIir(); break;
    case kLcr: v = lcr_; break;
    case kMcr: v = mcr_; break;
    case kLsr: v = ReadLsr(); break;
    case kMsr: v = ReadMsr(); break;
    case kScratch: v = type_ == UartType::k8250B ? kFloatingBus : scratch_; break;
    default: break;
  }
  // Reads have effects too: they can remove a byte or clear errors and deltas, so the request line
  // may have to drop.
  UpdateIrq();
  return v;
}

void Uart::Out(uint16_t offset, uint8_t value) {
  bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case kData:
      if (dlab) {
        // Each half takes effect at once: going from 0180h to 000Ch, low byte first, passes
        // through 010Ch.
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        SendFraming();
      } else {
        WriteThr(value);
      }
      break;
    case kIer:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        SendFraming();
      } else {
        bool threWasOff = !(ier_ & kIerThre);
        ier_ = value & kIerMask;
        // Enabling the interrupt with THR empty raises it at once.
        if (threWasOff && (ier_ & kIerThre) && !thrFull_) threPending_ = true;
      }
      break;
    case kFcr: WriteFcr(value); break;
    case kLcr: {
      uint8_t old = lcr_;
      lcr_ = value;
      if ((old ^ value) & kLcrBreak && line_) line_->SetBreak(value & kLcrBreak);
      // 3Fh covers the word length, stop and parity bits; toggling DLAB or break alone does not
      // reprogram the line.
      if ((old ^ value) & 0x3F) SendFraming();
      break;
    }
    case kMcr: {
      uint8_t old = mcr_;
      mcr_ = value & kMcrMask;
      if ((old ^ mcr_) & (kMcrDtr | kMcrRts | kMcrLoop)) SendControl();
      RefreshInputs();
      break;
    }
    case kScratch: scratch_ = value; break;
    default: break;  // LSR and MSR writes (factory test) are ignored
  }
  UpdateIrq();
}

void Uart::Service() {
  if (inLineCall_) return;  // the clock was called from inside our Line
  if (line_) {
    LineCall guard(this);
    line_->Poll();
  }
  FlushThr();
  FillRx();
  RefreshInputs();
  UpdateIrq();
}

bool Uart::WantsData() const {
  return line_ && !(mcr_ & kMcrLoop) && rx_.size() < RxCapacity() && line_->Pending() > 0;
}

void Uart::UpdateIrq() {
  // OUT2 gates the interrupt, as on PC serial cards.
  bool want = (mcr_ & kMcrOut2) && PendingSource() != kIirNone;
  // Only transitions are passed on: reporting high twice would count two holders, and one low
  // would not release the line.
  if (want == irqHigh_) return;
  irqHigh_ = want;
  pic_->SetIrqLine(irq_, want);
}

}  // namespace plat::pc
