// rbcom: the sysop's modem check.  Opens a COM port as the door does and
// sends each command line to the modem through the Hayes layer.
//
//   rbcom [--baud N] [--wait SECONDS] [--hangup] [--script] PORT [COMMAND...]
//
// PORT is 1..4; the line behind it comes from RB_COM1..RB_COM4.  Each
// COMMAND is sent as one command line (CR appended) with the default
// time-outs (--wait: SECONDS, 1-1800, for each answer of a plain command;
// dialling and answering keep their long one), and every line the modem
// sends back is printed, up to the command's result or until nothing more
// comes in time.  The result is any line in digits, and any verbal line the
// response table knows (OK, CONNECT, RING, NO CARRIER, ERROR, NO DIAL TONE,
// BUSY, NO ANSWER, VOICE); a RING, and a verbal line the table does not know
// (an information line such as ATI's), are printed and the wait goes on.
// Each line is printed for a person, what the modem said and what it means
// ("CONNECT 2400 - connected at 2400 bps"), or with --script for a script:
//   status=<status> code=<lastCode> speed=<connectSpeed> text=<lastResponse>
// --hangup, after the commands, drops DTR for a second (a modem set to &D2
// hangs up) and reports whether carrier went.
// Exit codes: 0 every command got its result and none was ERROR; 1 the port
// did not open; 2 usage; 3 a command got no answer, an unreadable one, one
// the tables do not know or ERROR, or carrier stayed up after --hangup (a
// line on standard error says which).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "serial/comstatus.h"
#include "serial/hayes_modem.h"
#include "serial/tick_timer.h"
#include "serial/uartport.h"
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
    "usage: rbcom [--baud N] [--wait SECONDS] [--hangup] [--script] PORT [COMMAND...]   (PORT 1-4)\n"
    "  --baud N        the port's speed (default 2400)\n"
    "  --wait SECONDS  how long to wait for each answer of a plain command (1-1800)\n"
    "  --hangup        after the commands, drop DTR and tell whether carrier went\n"
    "  --script        print each answer as status=N code=N speed=N text=TEXT\n";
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

// How the answers are printed: for a person, or (--script) for a script.
enum class Form { kPlain, kScript };

bool IsVoice(const serial::HayesModem* modem, serial::ComStatus st) {
  return st == serial::kComUnknownResponse && serial::LastResponseId(modem) == serial::kRespVoice;
}

// What the modem's last line (read with status st) means, in words.
std::string Meaning(const serial::HayesModem* modem, serial::ComStatus st) {
  switch (st.code()) {
    case serial::kComOk: return "done";
    case serial::kComConnect:
      return serial::ConnectSpeed(modem) > 0
                 ? "connected at " + std::to_string(serial::ConnectSpeed(modem)) + " bps"
                 : "connected";
    case serial::kComRing: return "a call is ringing";
    case serial::kComNoCarrier: return "no connection";
    case serial::kComNoDialTone: return "no dial tone on the line";
    case serial::kComBusy: return "the number called is busy";
    case serial::kComNoAnswer: return "nobody answered";
    case serial::kComError: return "the modem refused the command";
    case serial::kComUnknownResponse:
      if (IsVoice(modem, st)) return "a voice answered the call";
      return serial::LastCode(modem) >= 0 ? "a result the modem's tables do not know"
                                        : "information from the modem";
    case serial::kComUnreadableResponse: return "an answer that could not be read";
    case serial::kComTimeout: return "no answer in time";
    default: return "status " + std::to_string(st.code());
  }
}

// A line the modem sent, as the Hayes layer read it: what it said (a
// numeric result as "result N") and what that means.
void PrintResponse(const serial::HayesModem* modem, serial::ComStatus st, Form form) {
  if (form == Form::kScript) {
    std::printf("status=%u code=%d speed=%u text=%s\n", st.code(), serial::LastCode(modem),
                serial::ConnectSpeed(modem), serial::LastResponse(modem).c_str());
  } else {
    const std::string said = serial::LastCode(modem) >= 0
                                 ? "result " + std::to_string(serial::LastCode(modem))
                                 : serial::LastResponse(modem);
    std::printf("%s%s%s\n", said.c_str(), said.empty() ? "" : " - ", Meaning(modem, st).c_str());
  }
  std::fflush(stdout);
}

// A RING coming in unasked and a verbal line the table does not know (an
// information line such as ATI's) are not the command's result: the wait
// for it goes on.  Any line in digits is a result, known or not, and so is
// VOICE.
bool IsResult(const serial::HayesModem* modem, serial::ComStatus st) {
  if (st == serial::kComRing) return false;
  if (st != serial::kComUnknownResponse) return true;
  return serial::LastCode(modem) >= 0 || IsVoice(modem, st);
}

// A result that answers the command (a call that did not come about
// included); anything else means the modem did not do it.
bool Answered(const serial::HayesModem* modem, serial::ComStatus st) {
  switch (st.code()) {
    case serial::kComOk: case serial::kComConnect: case serial::kComNoCarrier:
    case serial::kComNoDialTone: case serial::kComBusy: case serial::kComNoAnswer:
      return true;
    default:
      return IsVoice(modem, st);
  }
}

// Dialling and answering wait the long time-out for their result.
bool WaitsLong(const std::string& command) {
  const std::string upper = plat::AsciiUpper(command);
  return upper.starts_with("ATA") || upper.starts_with("ATD");
}

// Sends one command line and prints every line up to its result; true when
// the result came and was not ERROR.
bool RunCommand(serial::HayesModem* modem, uint32_t com, const std::string& command, Form form) {
  const uint16_t wait = WaitsLong(command) ? modem->longTimeout : modem->shortTimeout;
  const serial::TickTimer deadline = serial::NewTimer(wait);  // rings do not wait for ever
  serial::ComStatus st = serial::ExecCommand(modem, command + "\r");
  for (;;) {
    PrintResponse(modem, st, form);
    if (IsResult(modem, st) || serial::TimerExpired(deadline)) break;
    st = serial::GetResponse(modem, wait);
  }
  if (!IsResult(modem, st)) st = serial::kComTimeout;  // rings, then no result
  const char* why = st == serial::kComTimeout             ? "no result in time"
                    : st == serial::kComError              ? "ERROR"
                    : st == serial::kComUnreadableResponse ? "an answer that could not be read"
                    : Answered(modem, st)                  ? nullptr
                    : st == serial::kComUnknownResponse    ? "a result the tables do not know"
                                                           : "failed";
  if (why == nullptr) return true;
  std::fprintf(stderr, "rbcom: COM%u: %s: %s (status %u)\n", com, command.c_str(), why, st.code());
  return false;
}

// Drops DTR (and RTS) for a second, raises them again, prints what the
// modem says about it; true when carrier went.
bool HangUp(serial::UartPort* port, serial::HayesModem* modem, uint32_t com, Form form) {
  serial::SetModemLines(port, false, false);
  plat::Delay(kHangupMs);
  serial::SetModemLines(port, true, true);
  for (serial::ComStatus st = serial::GetResponse(modem, kAfterHangupTicks);
       st != serial::kComTimeout; st = serial::GetResponse(modem, kAfterHangupTicks)) {
    PrintResponse(modem, st, form);
  }
  const bool carrier = serial::Carrier(port);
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
  Form form = Form::kPlain;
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
    } else if (args[i] == "--script") {
      form = Form::kScript;
    } else {
      return Usage();
    }
  }
  uint32_t com = 0;
  if (i >= args.size() || !ParseNumber(args[i], &com) || com < 1 || com > 4) return Usage();
  ++i;
  if (i >= args.size() && !hangup) return Usage();
  const ComDefaults& c = kCom[com - 1];
  const serial::PortOpen opened =
      serial::OpenPort(static_cast<uint8_t>(com - 1), c.base, c.irq,
                       static_cast<uint8_t>(kMasterVectorBase + c.irq), baud, serial::kParityNone,
                       8, 1, kBufferSize, kBufferSize, kDoorOptions);
  serial::UartPort* port = opened.port.get();
  if (!port) {
    std::string why = plat::pc::ComProblem(static_cast<int>(com));
    std::printf("COM%u: open failed, status=%u%s%s\n", com, opened.status.code(),
                why.empty() ? "" : ": ", why.c_str());
    std::fprintf(stderr, "rbcom: COM%u: cannot be opened%s%s (status %u)\n", com,
                 why.empty() ? "" : ": ", why.c_str(), opened.status.code());
    return kExitNoPort;
  }
  if (serial::UartType(c.base, true) == serial::kUart16550A) serial::SetFifo(c.base, true, 0);
  const serial::ModemOwner owned = serial::ModemInit(port);  // released before the port
  serial::HayesModem* modem = owned.get();
  serial::SetWaitResponse(modem, true);
  if (waitSeconds > 0) {
    const uint32_t ticks = std::min(plat::SecondsToTicks(waitSeconds), kMaxWaitTicks);
    serial::SetTimeouts(modem, static_cast<int16_t>(ticks), -1);
  }
  int code = kExitOk;
  for (; i < args.size(); ++i) {
    if (!RunCommand(modem, com, args[i], form)) code = kExitNoResult;
  }
  if (hangup && !HangUp(port, modem, com, form)) code = kExitNoResult;
  (void)serial::DrainOut(port, 180);
  return code;
}
