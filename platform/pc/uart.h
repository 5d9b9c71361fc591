// One emulated UART of the 8250/16450/16550 family on the I/O bus.
//
// The model keeps the registers a DOS driver and a type probe rely on:
// divisor latch, LCR, IER, IIR with its priority order (line status,
// received data or FIFO time-out, transmitter empty, modem status) and FIFO
// bits, FCR with its trigger levels (16550A; the original 16550 reports its
// FIFO as broken, 80h, and works byte by byte), LSR, MSR with delta bits,
// MCR with OUT2 gating the interrupt line, and the scratch register (absent
// on the 8250B, which reads FFh there).
//
// Behind it a plat::line::Line carries the bytes (owned; may be null: then
// nothing is connected, transmitted bytes vanish and every modem input is
// low).  Timing is simplified: a byte written to THR is handed to the Line at
// once when the Line has room (THR is then empty again), and received bytes
// are taken from the Line only while the receiver has room, so the emulation
// itself never overruns; the Line's own device paces the data.  New bytes
// enter the receiver only at Service(), one FIFO's worth (16 bytes, or one
// without a FIFO) each time, as if that much arrived between two platform
// calls.
//
// UpdateIrq() is the one place that recomputes the interrupt request line.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/line/line.h"
#include "platform/pc/io_bus.h"

namespace plat::pc {

enum class UartType : uint8_t { k8250B, k16450, k16550, k16550A };

class PicPair;

class Uart final : public IoDevice {
 public:
  Uart(UartType type, uint8_t irq, PicPair* pic,
       std::unique_ptr<plat::line::Line> line);
  ~Uart() override;

  uint8_t In(uint16_t offset) override;
  void Out(uint16_t offset, uint8_t value) override;

  // Moves data between the Line and the registers and refreshes the modem
  // inputs; run at every platform call.
  void Service();

  // The Line holds bytes and the receiver has room for them: the next
  // Service() will take some.
  bool WantsData() const;

  plat::line::Line* line() const { return line_.get(); }
  UartType type() const { return type_; }
  uint8_t irq() const { return irq_; }

 private:
  bool FifoOn() const;
  size_t RxCapacity() const;
  void FillRx();
  void PushRx(uint8_t byte, uint8_t errors);
  uint8_t ReadRbr();
  void WriteThr(uint8_t value);
  void FlushThr();
  uint8_t ReadIir();
  uint8_t ReadLsr();
  uint8_t ReadMsr();
  void RefreshInputs();
  void SendFraming();
  void SendControl();
  void WriteFcr(uint8_t value);
  uint8_t PendingSource() const;  // IIR code of the top source, or kIirNone
  void UpdateIrq();

  // Marks a call into the Line: a Line that reads the clock makes the
  // machine service the UARTs, which must not re-enter this one.
  struct LineCall {
    explicit LineCall(Uart* u) : u_(u), was_(u->inLineCall_) { u->inLineCall_ = true; }
    ~LineCall() { u_->inLineCall_ = was_; }
    Uart* u_;
    bool was_;
  };

  UartType type_;
  uint8_t irq_;
  bool inLineCall_ = false;
  PicPair* pic_;
  std::unique_ptr<plat::line::Line> line_;

  uint16_t divisor_ = 0x30;  // 2400 baud, as the BIOS leaves it
  // MCR starts with DTR and RTS raised, as the program before (the BBS)
  // leaves them when it hands its caller to the door.
  uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0x03, scratch_ = 0, fcr_ = 0;
  uint8_t msr_ = 0;          // inputs (bits 7-4) and accumulated deltas
  uint8_t lsrErrors_ = 0;    // OE PE FE BI waiting to be read
  struct RxByte {
    uint8_t data;
    uint8_t errors;  // LSR bits that came with the byte
  };
  std::deque<RxByte> rx_;
  uint8_t rbr_ = 0;
  bool thrFull_ = false;
  uint8_t thr_ = 0;
  bool threPending_ = false;  // transmitter-empty interrupt waiting
  bool irqHigh_ = false;
};

}  // namespace plat::pc
