// The console's line to the caller: the serial port (UartPort) opened from
// DoorComRec, with the Hayes modem layer bound to it.  The line owns both
// (their owners) from MakePortLine to Close; the modem is released before
// the port.
//
// The port is closed exactly once.  A run that ends without Shutdown (the
// message base's fatal end, a run-time I/O error, a signal) leaves the line
// open when the exit chain runs; the line's own exit procedure, installed
// after the serial layer's, runs first and closes it, so the serial layer's
// clean-up finds no port left.  The exit chain reaches the line through that
// procedure alone (the run that owns the line is no process-wide object);
// a line whose console goes first (a run in a test ends by unwinding) is
// closed by its destructor.
#include <cmath>
#include <cstdio>
#include <utility>

#include "door/console/console.h"
#include "serial/hayes_modem.h"
#include "serial/uartport.h"
#include "platform/pc/machine.h"
#include "platform/process.h"

namespace door {
namespace {

constexpr uint16_t kDoorPortOptions = 0x0047;  // partial reads, keep delimiter,
                                               // no room check, DTR+RTS at open
constexpr uint8_t kFirstPicVector = 0x08;      // IRQ 0-7
constexpr uint8_t kSecondPicVector = 0x70;     // IRQ 8-15
constexpr uint8_t kFlowOptions = serial::kFlowRts | serial::kFlowCts;  // 0Ah
constexpr double kFlowOffShare = 0.9;  // of the receive buffer
constexpr double kFlowOnShare = 0.1;
constexpr uint32_t kCloseDrainTicks = 180;
constexpr uint8_t kDataBits = 8;
constexpr uint8_t kStopBits = 1;

uint8_t VectorOf(uint8_t irq) {
  return irq < 8 ? static_cast<uint8_t>(kFirstPicVector + irq)
                 : static_cast<uint8_t>(kSecondPicVector + irq - 8);
}

class PortLine final : public ConsoleLine {
 public:
  PortLine(serial::PortOwner port, serial::ModemOwner modem, uint16_t base, bool fifo)
      : port_(std::move(port)), modem_(std::move(modem)), base_(base), fifo_(fifo),
        exitProc_(plat::AddExitProc([this] { Close(); })) {}
  ~PortLine() override { Close(); }
  PortLine(const PortLine&) = delete;
  PortLine& operator=(const PortLine&) = delete;

  bool PutChar(uint8_t b) override { return serial::PutChar(Port(), b).ok(); }
  bool TransReady() override { return serial::TransReady(Port()); }
  bool CharReady() override { return serial::CharReady(Port()); }
  uint8_t GetChar() override { return serial::GetChar(Port()).byte; }
  bool Carrier() override { return serial::Carrier(Port()); }
  bool RingSeen() override { return serial::RingSeen(Port()); }
  void SetModemLines(bool dtr, bool rts) override { serial::SetModemLines(Port(), dtr, rts); }
  void DrainOut(uint32_t ticks) override { (void)serial::DrainOut(Port(), ticks); }
  void FlushIn() override { serial::FlushIn(Port()); }
  // The modem record may be missing (no memory for it): its operations then
  // do nothing and report no response (kComTimeout: nothing answered).
  serial::ComStatus ExecCommand(std::string_view line) override {
    return modem_ ? serial::ExecCommand(modem_.get(), line) : serial::ComStatus(serial::kComTimeout);
  }
  std::string LastResponse() override {
    return modem_ ? serial::LastResponse(modem_.get()) : std::string();
  }
  int32_t LastCode() override { return modem_ ? serial::LastCode(modem_.get()) : -1; }
  serial::ComStatus Answer() override {
    return modem_ ? serial::Answer(modem_.get()) : serial::ComStatus(serial::kComTimeout);
  }
  void SetTimeouts(int16_t s, int16_t l) override {
    if (modem_) serial::SetTimeouts(modem_.get(), s, l);
  }

  void Close() override {
    if (!port_) return;
    plat::RemoveExitProc(exitProc_);
    (void)serial::DrainOut(Port(), kCloseDrainTicks);
    if (fifo_) serial::SetFifo(base_, false, 0);
    modem_.reset();
    port_.reset();
  }

 private:
  serial::UartPort* Port() const { return port_.get(); }

  serial::PortOwner port_;
  serial::ModemOwner modem_;  // goes before the port
  uint16_t base_;
  bool fifo_;
  int exitProc_;  // closes the line when the run ends without CloseCom
};

}  // namespace

std::string PortOpenProblem(const DoorComRec& s) {
  std::string why = plat::pc::ComProblem(s.comPort);
  if (!why.empty()) return why;
  char base[48];
  std::snprintf(base, sizeof base, "no UART answers at base %Xh", s.base);
  return base;
}

PortLineOpen MakePortLine(const DoorComRec& s) {
  const uint8_t index = static_cast<uint8_t>(s.comPort - 1);
  serial::PortOpen opened =
      serial::OpenPort(index, s.base, s.irq, VectorOf(s.irq), s.baud, serial::kParityNone,
                       kDataBits, kStopBits, s.inSize, s.outSize, kDoorPortOptions);
  serial::UartPort* port = opened.port.get();
  if (!port) return {nullptr, opened.status};
  if (s.hwFlow) {
    serial::HwFlowOff(port);
    // The levels are within the buffer by construction.
    (void)serial::HwFlowOn(port, static_cast<uint16_t>(std::lround(s.inSize * kFlowOffShare)),
                           static_cast<uint16_t>(std::lround(s.inSize * kFlowOnShare)),
                           kFlowOptions);
  }
  const bool fifo = serial::UartType(s.base, true) == serial::kUart16550A;
  if (fifo) serial::SetFifo(s.base, true, s.fifoLevel);
  serial::ModemOwner modem = serial::ModemInit(port);
  if (modem) serial::SetWaitResponse(modem.get(), true);
  return {std::make_unique<PortLine>(std::move(opened.port), std::move(modem), s.base, fifo),
          serial::kComOk};
}

}  // namespace door
