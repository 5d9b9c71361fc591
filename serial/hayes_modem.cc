/*
 * Sends command text to a modem on a UART port and turns its answer into a ComStatus. SendCommand
 * builds the text from the command table and hands it to ExecCommand, which transmits it and, when
 * waitResponse is set, calls GetResponse to read either a verbal line or a numeric code. The
 * HayesModem record carries state between the steps: commandFlags lives for one command, while
 * lastResponse, lastCode and connectSpeed stay for the query functions at the end.
 */
#include "serial/hayes_modem.h"

#include <cctype>
#include <charconv>

#include "serial/comstatus.h"
#include "serial/hayes_internal.h"
#include "serial/port_internal.h"
#include "serial/tick_timer.h"
#include "platform/ascii.h"
#include "platform/clock.h"

namespace serial {

using namespace detail;

namespace {

constexpr size_t kMaxText = 255;
constexpr size_t kMatchLength = 30;
constexpr uint16_t kDefaultShort = plat::SecondsToTicks(10), kDefaultLong = plat::SecondsToTicks(60);
constexpr uint16_t kDefaultDelay = 2;
constexpr uint8_t kCr = 0x0D, kLf = 0x0A;

// The casts to unsigned keep bytes from 0x80 up from comparing as negative and being cut like
// blanks.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Ticks left of a read's overall time-out (0 once it has passed).
uint32_t Left(const TickTimer& t) {
  int32_t r = RemainingTicks(t);
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

// Results decided in this layer pass through the port's Report; failures returned by port reads
// and writes are handed back as they came.
ComStatus Status(HayesModem* m, ComStatus status) { return detail::Report(m->port, status.code()); }

ComStatus ClassifyVerbal(HayesModem* m, const std::string& text) {
  std::string key = plat::AsciiUpper(text.substr(0, kMatchLength));
  uint8_t id = MatchVerbal(m, key);
  if (id == kRespConnect) {
    std::string upper = plat::AsciiUpper(text);
    size_t at = upper.find("CONNECT");
    std::string_view rest = std::string_view(text).substr(at + 7);
    // With '/' as speedEnd, "CONNECT 9600/ARQ" leaves " 9600" here, which trims to 9600. A bare
    // "CONNECT" leaves no digits and gives speed 0.
    size_t end = rest.find_first_of(std::string{static_cast<char>(m->lineEnd1),
                                                static_cast<char>(m->speedEnd)});
    std::string digits = Trim(rest.substr(0, end));
    uint32_t speed = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), speed);
    // The whole field must be a number, so trailing text gives 0 instead of a half-read speed.
    m->connectSpeed = (ec == std::errc() && p == digits.data() + digits.size() &&
                       !digits.empty()) ? speed : 0;
    // An empty mark would be found in every text, hence the test for it first. The search is
    // case-sensitive.
    m->reliable = !m->reliableMark.empty() && text.find(m->reliableMark) != std::string::npos;
  }
  m->lastResponse = text;
  return Status(m, ResponseStatus(id));
}

// A numeric answer carries no speed text, so speed and error correction come from the table's word
// for the code.
ComStatus ClassifyNumeric(HayesModem* m, int code) {
  uint16_t word = 0;
  uint8_t id = kRespUnknown;
  if (!FindCode(m, code, &word, &id)) id = kRespUnknown;
  if (id == kRespConnect) {
    m->connectSpeed = SpeedOfWord(word);
    m->reliable = (word & kReliableBit) != 0;
  }
  return Status(m, ResponseStatus(id));
}

}  // namespace

// CONNECT and RING give nonzero codes, so ok() is false for them and callers must compare with the
// code. They lie below kComFirstReported, unlike NO CARRIER or BUSY.
ComStatus ResponseStatus(uint8_t id) {
  switch (id) {
    case kRespOk: return kComOk;
    case kRespConnect: return kComConnect;
    case kRespRing: return kComRing;
    case kRespNoCarrier: return kComNoCarrier;
    case kRespError: return kComError;
    case kRespNoDialTone: return kComNoDialTone;
    case kRespBusy: return kComBusy;
    case kRespNoAnswer: return kComNoAnswer;
    default: return kComUnknownResponse;
  }
}

// The port pointer is kept and used by every later command, so the port must outlive the modem.
ModemOwner ModemInit(UartPort* port) {
  auto* m = new HayesModem{};
  m->port = port;
  m->waitResponse = 1;
  m->lineEnd1 = kCr;
  m->lineEnd2 = kLf;
  m->speedEnd = '/';
  m->shortTimeout = kDefaultShort;
  m->longTimeout = kDefaultLong;
  m->commandDelay = kDefaultDelay;
  m->prefix = "AT";
  m->commandEnd = kCr;
  // -1 means no numeric answer; LastResponseId relies on it.
  m->lastCode = -1;
  FillTables(m);
  return ModemOwner(m);
}

void ModemDone(HayesModem* m) { delete m; }

ComStatus SendCommand(HayesModem* m, uint8_t code, int32_t parameter) {
  std::string letters;
  uint8_t flags = 0;
  if (!FindCommand(m, code, &letters, &flags)) return Status(m, kComUnknownCommand);
  std::string text = (flags & kCmdFlagPrefix) ? m->prefix + letters : letters;
  // Zero is sent as "0"; a negative parameter adds nothing.
  if (parameter >= 0) text += std::to_string(parameter);
  // ExecCommand clears these flags on each return, so text passed to it directly gets no end
  // character added and the short time-out.
  m->commandFlags = flags;
  return ExecCommand(m, text.substr(0, kMaxText));
}

ComStatus ExecCommand(HayesModem* m, std::string_view text) {
  m->command.assign(text.substr(0, kMaxText));
  // Input left from earlier would otherwise be read as the answer to this command.
  FlushIn(m->port);
  TickTimer delay = NewTimer(m->commandDelay);
  while (!TimerExpired(delay)) {
    if (m->port->abortCheck(m->port)) {
      m->commandFlags = 0;
      return Status(m, kComAborted);
    }
    plat::Idle();
  }
  if ((m->commandFlags & kCmdFlagEnd) && m->command.size() < kMaxText &&
      (m->command.empty() || static_cast<uint8_t>(m->command.back()) != m->commandEnd)) {
    m->command.push_back(static_cast<char>(m->commandEnd));
  }
  ComStatus status = PutString(m->port, m->command);
  if (status.ok() && m->waitResponse) {
    status = GetResponse(m, (m->commandFlags & kCmdFlagLong) ? m->longTimeout : m->shortTimeout);
  }
  m->commandFlags = 0;
  return status;
}

ComStatus GetResponse(HayesModem* m, uint16_t timeoutTicks) {
  m->lastResponse.clear();
  m->lastCode = -1;
  UartPort* p = m->port;
  // Started before the drain, so time spent sending counts against the reads too.
  TickTimer t = NewTimer(timeoutTicks);
  if (const ComStatus drained = DrainOut(p, timeoutTicks); !drained.ok()) return drained;
  const std::string cr(1, static_cast<char>(m->lineEnd1));
  const std::string lf(1, static_cast<char>(m->lineEnd2));
  const uint8_t echoMark = m->prefix.empty() ? 'A' : static_cast<uint8_t>(m->prefix[0]);
  for (bool first = true;; first = false) {
    // The first pass skips this check so that one peek is still made when the drain used up the
    // time.
    if (!first && TimerExpired(t)) return Status(m, kComTimeout);  // echoes without end
    // Peeking leaves the byte in place, so the branch it selects reads its line from the start.
    const ByteRead next = PeekChar(p, 1, Left(t));
    if (!next.status.ok()) return next.status;
    const uint8_t b = next.byte;
    if (b == echoMark) {  // our command echoed back
      if (const StringRead echo = GetString(p, cr, Left(t)); !echo.status.ok()) return echo.status;
      continue;
    }
    if (b == m->lineEnd1) {
      m->verbal = 1;
      const StringRead blank = GetString(p, lf, Left(t));  // the blank line
      if (!blank.status.ok()) return blank.status;
      const StringRead line = GetString(p, lf, Left(t));
      if (!line.status.ok()) {
        m->lastResponse = Trim(line.text);  // a partial line is kept as read
        return line.status;
      }
      return ClassifyVerbal(m, Trim(line.text));
    }
    if (std::isdigit(b)) {
      m->verbal = 0;
      const StringRead read = GetString(p, cr, Left(t));
      if (!read.status.ok()) return read.status;
      const std::string digits = Trim(read.text);
      int code = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      // lastCode is 16 bits wide, so 32768 is refused although it parses as an int.
      if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
          code > INT16_MAX) {
        return Status(m, kComUnreadableResponse);
      }
      m->lastCode = static_cast<int16_t>(code);
      return ClassifyNumeric(m, code);
    }
    FlushIn(p);
    return Status(m, kComUnreadableResponse);
  }
}

ComStatus Answer(HayesModem* m) { return SendCommand(m, kCmdAnswer); }

// A negative value leaves that time-out unchanged; zero is stored.
void SetTimeouts(HayesModem* m, int16_t shortTicks, int16_t longTicks) {
  if (shortTicks >= 0) m->shortTimeout = static_cast<uint16_t>(shortTicks);
  if (longTicks >= 0) m->longTimeout = static_cast<uint16_t>(longTicks);
}

void SetWaitResponse(HayesModem* m, bool wait) { m->waitResponse = wait; }

std::string LastResponse(const HayesModem* m) { return m->lastResponse; }
int16_t LastCode(const HayesModem* m) { return m->lastCode; }
uint32_t ConnectSpeed(const HayesModem* m) { return m->connectSpeed; }

// Worked out afresh from the stored answer. GetResponse resets both fields first, so a code of 0
// or more belongs to the latest answer and takes precedence over text.
uint8_t LastResponseId(const HayesModem* m) {
  uint8_t id = kRespUnknown;
  if (m->lastCode >= 0) {
    uint16_t word = 0;
    if (!FindCode(m, m->lastCode, &word, &id)) id = kRespUnknown;
    return id;
  }
  if (m->lastResponse.empty()) return kRespUnknown;
  return MatchVerbal(m, plat::AsciiUpper(m->lastResponse.substr(0, kMatchLength)));
}

}  // namespace serial
