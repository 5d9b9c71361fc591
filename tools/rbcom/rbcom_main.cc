// rbcom: the sysop's modem check.  Opens a COM port as the door does and
// sends each command line to the modem through the Hayes layer.
//
//   rbcom [--baud N] PORT COMMAND...
//
// PORT is 1..4; the line behind it comes from RB_COM1..RB_COM4.  Each
// COMMAND is sent as one command line (CR appended) with the default
// time-outs; one line is printed per command:
//   status=<COMSTATUS> code=<lastCode> speed=<connectSpeed> text=<lastResponse>
// The exit code is 0 once the port opened, 1 when it did not, 2 for usage.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "door/serial/comstatus.h"
#include "door/serial/hayes_modem.h"
#include "door/serial/uartport.h"
#include "platform/pc/machine.h"
#include "platform/process.h"

namespace {

struct ComDefaults {
  uint16_t base;
  uint8_t irq;
};
constexpr ComDefaults kCom[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr uint16_t kBufferSize = 256;
constexpr uint16_t kDoorOptions = 0x0047;
constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint32_t kDefaultBaud = 2400;

constexpr const char* kUsage =
    "usage: rbcom [--baud N] PORT COMMAND...   (PORT 1-4)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseNumber(const std::string& s, uint32_t* v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbcom", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  std::vector<std::string> args = plat::Args();
  uint32_t baud = kDefaultBaud;
  size_t i = 0;
  if (i + 1 < args.size() && args[i] == "--baud") {
    if (!ParseNumber(args[i + 1], &baud)) return Usage();
    i += 2;
  }
  uint32_t com = 0;
  if (i >= args.size() || !ParseNumber(args[i], &com) || com < 1 || com > 4) return Usage();
  ++i;
  const ComDefaults& c = kCom[com - 1];
  door::UARTPORT* port = door::OPENPORT(static_cast<uint8_t>(com - 1), c.base, c.irq,
                                        static_cast<uint8_t>(kMasterVectorBase + c.irq),
                                        baud, door::kParityNone, 8, 1, kBufferSize,
                                        kBufferSize, kDoorOptions);
  if (!port) {
    std::string why = plat::pc::ComProblem(static_cast<int>(com));
    std::printf("COM%u: open failed, status=%u%s%s\n", com, door::COMSTATUS,
                why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  if (door::UARTTYPE(c.base, true) == door::kUart16550A) door::SETFIFO(c.base, true, 0);
  door::HAYESMODEM* modem = door::MODEMINIT(port);
  door::SETWAITRESPONSE(modem, true);
  for (; i < args.size(); ++i) {
    door::EXECCOMMAND(modem, args[i] + "\r");
    std::printf("status=%u code=%d speed=%u text=%s\n", door::COMSTATUS,
                door::LASTCODE(modem), door::CONNECTSPEED(modem),
                door::LASTRESPONSE(modem).c_str());
    std::fflush(stdout);
  }
  door::DRAINOUT(port, 180);
  door::MODEMDONE(modem);
  door::CLOSEPORT(port);
  return 0;
}
