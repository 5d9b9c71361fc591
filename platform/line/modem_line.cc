/*
 * Presents a modem emulator as the line a UART talks to: each call is forwarded, with the UART's
 * transmitted bytes entering the emulator's terminal side and the emulator's output coming back as
 * received data.
 */
#include "platform/line/modem_line.h"

#include "platform/line/modem_emulator.h"

namespace plat::line {
namespace {

// The emulator as the wire of a UART.
class ModemLine final : public Line {
 public:
  explicit ModemLine(ModemOptions o) : modem_(std::move(o)) {}
  bool Start(std::string* error) { return modem_.Start(error); }

  int Fd() const override { return modem_.Fd(); }
  void Poll() override { modem_.Poll(); }
  // Only the baud rate reaches the modem; the other framing settings stop here.
  void SetFraming(const Framing& f) override { modem_.SetTerminalSpeed(f.baud); }
  void SetControl(bool dtr, bool rts) override {
    modem_.SetRts(rts);
    modem_.SetDtr(dtr);
  }
  size_t Receive(uint8_t* buf, size_t max) override { return modem_.ToTerminal(buf, max); }
  size_t Transmit(const uint8_t* buf, size_t n) override { return modem_.FromTerminal(buf, n); }
  ModemInputs Inputs() override { return modem_.Status(); }
  size_t Pending() const override { return modem_.Pending(); }

 private:
  ModemEmulator modem_;
};

}  // namespace

std::unique_ptr<Line> OpenModemLine(const std::string& options, std::string* error) {
  ModemOptions o;
  if (!ParseModemOptions(options, &o, error)) return nullptr;
  auto line = std::make_unique<ModemLine>(std::move(o));
  // A failed start destroys the new line here, so the caller gets either a started modem or null.
  if (!line->Start(error)) return nullptr;
  return line;
}

}  // namespace plat::line
