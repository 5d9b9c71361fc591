// Whatever a modem answers to a command, read by the Hayes layer on the
// emulated UART (simulated clock):
//  - the command's status is one of the answers the layer can give;
//  - the read ends within its time-out (plus the command delay);
//  - the texts stay within their 255 bytes and the numeric code is -1 or a
//    code that was read.
// Input: byte 0 sets the time-out (1..64 ticks) and, in bit 7, RTS/CTS flow
// with the door's thresholds; the rest is the modem's answer, which arrives
// once the command's CR has gone out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "serial/comstatus.h"
#include "serial/hayes_modem.h"
#include "serial/uartport.h"
#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/pc/machine.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint8_t kIrq4 = 4, kVector4 = 0x0C;
constexpr uint16_t kDoorOptions = 0x0047;
constexpr uint16_t kBufferSize = 256;
constexpr uint64_t kMsPerTick = 55;
constexpr uint32_t kSlackTicks = 6;  // command delay and rounding

// A modem that answers once, after the command line, and honours RTS.
class ScriptedModem final : public plat::line::Line {
 public:
  explicit ScriptedModem(std::string answer) : answer_(std::move(answer)) {}
  void Poll() override {}
  void SetFraming(const plat::line::Framing&) override {}
  void SetControl(bool, bool rts) override { rts_ = rts; }
  size_t Receive(uint8_t* buf, size_t max) override {
    size_t n = 0;
    while (n < max && rts_ && !toUart_.empty()) {
      buf[n++] = toUart_.front();
      toUart_.pop_front();
    }
    return n;
  }
  size_t Transmit(const uint8_t* buf, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\r' && !answered_) {
        answered_ = true;
        toUart_.insert(toUart_.end(), answer_.begin(), answer_.end());
      }
    }
    return n;
  }
  plat::line::ModemInputs Inputs() override { return {true, true, false, true}; }
  size_t Pending() const override { return rts_ ? toUart_.size() : 0; }

 private:
  std::string answer_;
  std::deque<uint8_t> toUart_;
  bool rts_ = true;
  bool answered_ = false;
};

bool Expected(uint16_t status) {
  using namespace serial;
  switch (status) {
    case kComOk: case kComConnect: case kComRing: case kComNoCarrier:
    case kComNoDialTone: case kComBusy: case kComNoAnswer: case kComError:
    case kComUnknownResponse: case kComUnreadableResponse: case kComTimeout:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint16_t timeout = static_cast<uint16_t>(data[0] % 64 + 1);
  const bool flow = data[0] & 0x80;
  plat::SimClock clock{plat::DateTime{1996, 5, 1, 3, 23, 59, 50, 0}};
  plat::Clock* old = plat::SetClock(&clock);
  plat::pc::ResetMachine();
  plat::pc::InstallUart(kCom1, kIrq4, plat::pc::UartType::k16550A,
                        std::make_unique<ScriptedModem>(
                            std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
  serial::PortOwner owned = serial::OpenPort(0, kCom1, kIrq4, kVector4, 2400,
                                             serial::kParityNone, 8, 1, kBufferSize, kBufferSize,
                                             kDoorOptions)
                                .port;
  serial::UartPort* port = owned.get();
  if (!port) std::abort();
  serial::SetFifo(kCom1, true, 0);
  if (flow) (void)serial::HwFlowOn(port, 230, 26, 0x0A);
  serial::ModemOwner modemOwned = serial::ModemInit(port);
  serial::HayesModem* modem = modemOwned.get();
  serial::SetTimeouts(modem, static_cast<int16_t>(timeout), static_cast<int16_t>(timeout));

  const uint64_t t0 = clock.ElapsedMs();
  const serial::ComStatus status = serial::ExecCommand(modem, "ATDT5551234\r");
  const uint64_t waited = clock.ElapsedMs() - t0;
  if (!Expected(status.code())) std::abort();
  if (waited > (uint64_t{timeout} + kSlackTicks) * kMsPerTick) std::abort();
  if (serial::LastResponse(modem).size() > 255 || modem->command.size() > 255) std::abort();
  if (serial::LastCode(modem) < -1) std::abort();

  modemOwned.reset();
  owned.reset();
  plat::pc::ResetMachine();
  plat::SetClock(old);
  return 0;
}
