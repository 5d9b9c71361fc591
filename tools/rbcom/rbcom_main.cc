// rbcom: the sysop's modem check.  Opens a COM port as the door does and
// sends each command line to the modem through the Hayes layer.
//
//   rbcom [--baud N] [--wait SECONDS] [--hangup] PORT [COMMAND...]
//
// PORT is 1..4; the line behind it comes from RB_COM1..RB_COM4.  Each
// COMMAND is sent as one command line (CR appended) with the default
// time-outs (--wait: SECONDS, 1-1800, for each answer of a plain command;
// dialling and answering keep their long one), and every line the modem sends back is printed, up to the
// command's result (OK, CONNECT, NO CARRIER, BUSY, NO DIAL TONE, NO ANSWER,
// ERROR) or until nothing more comes in time; a RING or an information line
// (ATI) is printed and the wait goes on:
//   status=<COMSTATUS> code=<lastCode> speed=<connectSpeed> text=<lastResponse>
// --hangup, after the commands, drops DTR for a second (a modem set to &D2
// hangs up) and reports whether carrier went.
// Exit codes: 0 every command got its result and none was ERROR; 1 the port
// did not open; 2 usage; 3 a command got no answer, an unreadable one or
// ERROR, or carrier stayed up after --hangup (a line on standard error says
// which).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "door/serial/comstatus.h"
#include "door/serial/hayes_modem.h"
#include "door/serial/tick_timer.h"
#include "door/serial/uartport.h"
#include "platform/ascii.h"
#include "platform/clock.h"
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
    "usage: rbcom [--baud N] [--wait SECONDS] [--hangup] PORT [COMMAND...]   (PORT 1-4)\n";
constexpr int kExitOk = 0;
constexpr int kExitNoPort = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoResult = 3;
constexpr uint32_t kHangupMs = 1000;
constexpr uint32_t kMaxWaitSeconds = 1800;  // its ticks, kept to 16 bits signed
constexpr uint32_t kMaxWaitTicks = 32767;
constexpr uint16_t kAfterHangupTicks = 9;  // half a second for each line the modem adds

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

bool ParseNumber(const std::string& s, uint32_t* v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// A line the modem sent, as the Hayes layer read it.
void PrintResponse(door::HAYESMODEM* modem) {
  std::printf("status=%u code=%d speed=%u text=%s\n", door::COMSTATUS, door::LASTCODE(modem),
              door::CONNECTSPEED(modem), door::LASTRESPONSE(modem).c_str());
  std::fflush(stdout);
}

// A RING coming in unasked and an information line (ATI) are not the
// command's result: the wait for it goes on.
bool IsResult(uint16_t status) {
  return status != door::kComRing && status != door::kComUnknownResponse;
}

// A result that answers the command (a call that did not come about
// included); anything else means the modem did not do it.
bool Answered(uint16_t status) {
  switch (status) {
    case door::kComOk: case door::kComConnect: case door::kComNoCarrier:
    case door::kComNoDialTone: case door::kComBusy: case door::kComNoAnswer:
      return true;
    default:
      return false;
  }
}

// Dialling and answering wait the long time-out for their result.
bool WaitsLong(const std::string& command) {
  const std::string upper = plat::AsciiUpper(command);
  return upper.starts_with("ATA") || upper.starts_with("ATD");
}

// Sends one command line and prints every line up to its result; true when
// the result came and was not ERROR.
bool RunCommand(door::HAYESMODEM* modem, uint32_t com, const std::string& command) {
  const uint16_t wait = WaitsLong(command) ? modem->longTimeout : modem->shortTimeout;
  const door::TICKTIMER deadline = door::NEWTIMER(wait);  // rings do not wait for ever
  door::EXECCOMMAND(modem, command + "\r");
  for (;;) {
    PrintResponse(modem);
    if (IsResult(door::COMSTATUS) || door::TIMEREXPIRED(deadline)) break;
    door::GETRESPONSE(modem, wait);
  }
  if (!IsResult(door::COMSTATUS)) door::COMSTATUS = door::kComTimeout;  // rings, then no result
  const uint16_t st = door::COMSTATUS;
  const char* why = st == door::kComTimeout             ? "no result in time"
                    : st == door::kComError              ? "ERROR"
                    : st == door::kComUnreadableResponse ? "an answer that could not be read"
                    : Answered(st)                       ? nullptr
                                                         : "failed";
  if (why == nullptr) return true;
  std::fprintf(stderr, "rbcom: COM%u: %s: %s (status %u)\n", com, command.c_str(), why, st);
  return false;
}

// Drops DTR (and RTS) for a second, raises them again, prints what the
// modem says about it; true when carrier went.
bool HangUp(door::UARTPORT* port, door::HAYESMODEM* modem, uint32_t com) {
  door::SETMODEMLINES(port, false, false);
  plat::Delay(kHangupMs);
  door::SETMODEMLINES(port, true, true);
  for (door::GETRESPONSE(modem, kAfterHangupTicks); door::COMSTATUS != door::kComTimeout;
       door::GETRESPONSE(modem, kAfterHangupTicks)) {
    PrintResponse(modem);
  }
  const bool carrier = door::CARRIER(port);
  std::printf("hangup: carrier %s\n", carrier ? "still up" : "gone");
  std::fflush(stdout);
  if (carrier) std::fprintf(stderr, "rbcom: COM%u: carrier still up after DTR was dropped\n", com);
  return !carrier;
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbcom", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  std::vector<std::string> args = plat::Args();
  uint32_t baud = kDefaultBaud;
  bool hangup = false;
  uint32_t waitSeconds = 0;  // 0: the Hayes layer's default
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--baud" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], &baud)) return Usage();
    } else if (args[i] == "--wait" && i + 1 < args.size()) {
      if (!ParseNumber(args[++i], &waitSeconds) || waitSeconds < 1 || waitSeconds > kMaxWaitSeconds)
        return Usage();
    } else if (args[i] == "--hangup") {
      hangup = true;
    } else {
      return Usage();
    }
  }
  uint32_t com = 0;
  if (i >= args.size() || !ParseNumber(args[i], &com) || com < 1 || com > 4) return Usage();
  ++i;
  if (i >= args.size() && !hangup) return Usage();
  const ComDefaults& c = kCom[com - 1];
  door::UARTPORT* port = door::OPENPORT(static_cast<uint8_t>(com - 1), c.base, c.irq,
                                        static_cast<uint8_t>(kMasterVectorBase + c.irq),
                                        baud, door::kParityNone, 8, 1, kBufferSize,
                                        kBufferSize, kDoorOptions);
  if (!port) {
    std::string why = plat::pc::ComProblem(static_cast<int>(com));
    std::printf("COM%u: open failed, status=%u%s%s\n", com, door::COMSTATUS,
                why.empty() ? "" : ": ", why.c_str());
    std::fprintf(stderr, "rbcom: COM%u: cannot be opened%s%s (status %u)\n", com,
                 why.empty() ? "" : ": ", why.c_str(), door::COMSTATUS);
    return kExitNoPort;
  }
  if (door::UARTTYPE(c.base, true) == door::kUart16550A) door::SETFIFO(c.base, true, 0);
  door::HAYESMODEM* modem = door::MODEMINIT(port);
  door::SETWAITRESPONSE(modem, true);
  if (waitSeconds > 0) {
    const uint32_t ticks = std::min(plat::SecondsToTicks(waitSeconds), kMaxWaitTicks);
    door::SETTIMEOUTS(modem, static_cast<int16_t>(ticks), -1);
  }
  int code = kExitOk;
  for (; i < args.size(); ++i) {
    if (!RunCommand(modem, com, args[i])) code = kExitNoResult;
  }
  if (hangup && !HangUp(port, modem, com)) code = kExitNoResult;
  door::DRAINOUT(port, 180);
  door::MODEMDONE(modem);
  door::CLOSEPORT(port);
  return code;
}
