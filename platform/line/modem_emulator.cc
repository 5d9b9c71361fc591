/*
 * Emulates a Hayes modem between a terminal program and a phone line. Each byte from the terminal
 * goes by the current state: it builds and runs an AT line, aborts a dial, or travels to the far
 * end. Result texts and received data share one queue toward the terminal, so they arrive in the
 * order they were produced. Ringing, dial progress, the S7 limit and the silence after an escape
 * are judged by the clock, so Poll() has to be called regularly for them to advance.
 */
#include "platform/line/modem_emulator.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/line/net_address.h"

namespace plat::line {
namespace {

constexpr size_t kTermQueue = 8192;
constexpr size_t kMaxLine = 255;
constexpr size_t kCtsLowWater = 1024;  // room toward the far end below which CTS falls
// Registers: S0 rings to answer, S1 ring count, S2 escape character, S3 CR,
// S4 LF, S5 BS, S7 seconds to wait for carrier, S12 guard time (1/50 s).
constexpr int kS0 = 0, kS1 = 1, kS2 = 2, kS3 = 3, kS4 = 4, kS5 = 5, kS7 = 7, kS12 = 12;
// Ring cadence in ticks: RI 2 s on in every 6 s.
constexpr uint32_t kRingOnTicks = 36, kRingCycleTicks = 109;

// Drops everything but decimal digits, so "T 555-1234" and "5551234" compare equal.
std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
  }
  return d;
}

// The phone book's address for a number, or "".
std::string LookUp(const std::string& file, const std::string& number) {
  // The file is opened anew for each dial, so edits count from the next call; one that cannot be
  // opened gives no lines and so no address.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num, addr;
    if (!(fields >> num >> addr) || num[0] == '#') continue;
    // An entry without digits is passed over, so a dial string that has none matches nothing. The
    // first match wins.
    if (!Digits(num).empty() && Digits(num) == number) return addr;
  }
  return {};
}

// A dial string that is itself an address: "T bbs.example.org:23" (the
// first letter T or P is the dial mode).  Host names and numeric addresses
// only: no blanks, no other punctuation.
std::string DirectAddress(const std::string& dial) {
  size_t at = dial.find_first_not_of(' ');
  if (at == std::string::npos) return {};
  if (AsciiUpper(dial[at]) == 'T' || AsciiUpper(dial[at]) == 'P') {
    at = dial.find_first_not_of(' ', at + 1);
    if (at == std::string::npos) return {};
  }
  size_t end = dial.find_last_not_of(' ');
  std::string address = dial.substr(at, end + 1 - at);
  for (char c : address) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' &&
        c != '[' && c != ']') {
      return {};
    }
  }
  std::string host;
  uint16_t port = 0;
  if (!SplitHostPort(address, &host, &port) || host.empty() || port == 0) return {};
  return address;
}

// Extended commands taken and ignored: AT+NAME, AT+NAME=values, AT+NAME?,
// AT+NAME=?.
constexpr const char* kIgnoredExtended[] = {"IFC", "MS"};

// Two-character commands taken and ignored, with their number.
bool IgnoredPair(char c, char d) {
  static const std::string kAmpersand = "ABHKMNQRSTVWY";
  if (c == '&') return kAmpersand.find(d) != std::string::npos;
  if (c == '%') return d == 'C' || d == 'E';
  return c == '\\' && d == 'N';
}

// Codes for SendResult's table: 2400 gives 10, "CONNECT 2400". A speed without a code of its own,
// such as 19200, gives 1, the plain CONNECT.
int NumericConnect(uint32_t speed) {
  switch (speed) {
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 11;
    case 9600: return 12;
    default: return 1;
  }
}

}  // namespace

// The whole text must be a number from 1 to the 32-bit limit: "", "0", "2400x" and an overflowing
// value are refused, and *speed is then left as it was.
bool ParseModemSpeed(const std::string& text, uint32_t* speed) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty() || v == 0) return false;
  *speed = v;
  return true;
}

// Items are separated by commas and a later one overrides an earlier one. On failure the items
// before the bad one have already been stored in *o.
bool ParseModemOptions(const std::string& text, ModemOptions* o, std::string* error) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "listen") {
      o->listen = value;
    } else if (key == "phonebook") {
      o->phonebook = value;
    } else if (key == "speed") {
      if (!ParseModemSpeed(value, &o->speed)) {
        *error = "bad speed " + value;
        return false;
      }
    } else if (key == "telnet" && eq == std::string::npos) {
      o->telnet = true;
    } else if (key == "direct" && eq == std::string::npos) {
      o->direct = true;
    } else {
      *error = "unknown modem option " + key;
      return false;
    }
  }
  return true;
}

ModemEmulator::ModemEmulator(ModemOptions options)
    : options_(std::move(options)), toTerm_(kTermQueue) {
  Reset();
}

// Returns the reason the file cannot be read, or "" when it can. The directory test comes first
// because opening a directory for reading can succeed on Linux and would look like a usable file.
std::string PhoneBookProblem(const std::string& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::strerror(EISDIR);
  std::ifstream in(file);
  return in ? std::string() : std::strerror(errno);
}

bool ModemEmulator::Start(std::string* error) {
  if (!options_.phonebook.empty()) {
    std::string problem = PhoneBookProblem(options_.phonebook);
    if (!problem.empty()) {
      *error = "phone book " + options_.phonebook + ": " + problem;
      return false;
    }
  }
  phone_.SetTelnet(options_.telnet);
  // Without a listen address the modem can only dial out, which is not an error.
  if (options_.listen.empty()) return true;
  return phone_.Listen(options_.listen, error);
}

void ModemEmulator::Log(const std::string& event) const {
  if (log_) log_(event);
}

// Restores the settings and S registers only; a call in progress and queued output are untouched,
// so a caller that wants the call ended uses EndCall() first. S0 becomes 0, which means no
// automatic answer, and S12 becomes 50, a guard time of one second.
void ModemEmulator::Reset() {
  echo_ = verbal_ = true;
  quiet_ = false;
  resultSet_ = 4;
  dcdMode_ = 1;
  dtrMode_ = 2;
  s_.fill(0);
  s_[kS2] = '+';
  s_[kS3] = '\r';
  s_[kS4] = '\n';
  s_[kS5] = '\b';
  s_[kS7] = 50;
  s_[kS12] = 50;
}

uint32_t ModemEmulator::Elapsed(uint32_t since) const {
  return plat::TicksSince(since);
}

ModemInputs ModemEmulator::Status() const {
  ModemInputs in;
  in.dsr = true;
  // CTS falls while there is still room, so bytes already on their way from the terminal find a
  // place.
  in.cts = phone_.WriteRoom() >= kCtsLowWater;
  in.ri = ringOn_;
  // With &C0 carrier shows as on all the time; otherwise it follows the call.
  in.dcd = dcdMode_ == 0 || InCall();
  return in;
}

// Bytes beyond the queue's free room are dropped.
void ModemEmulator::ToTerm(const std::string& s) {
  toTerm_.Push(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void ModemEmulator::SendText(const std::string& text) {
  std::string crlf{static_cast<char>(s_[kS3]), static_cast<char>(s_[kS4])};
  ToTerm(crlf + text + crlf);
}

// The code doubles as the index into kTexts, so the order of the table is fixed; the empty text at
// 9 keeps 10 to 12 in place. With V0 only the number and the S3 character go out.
void ModemEmulator::SendResult(int code) {
  if (quiet_) return;
  if (!verbal_) {
    ToTerm(std::to_string(code) + static_cast<char>(s_[kS3]));
    return;
  }
  static const char* const kTexts[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR",
                                       "CONNECT 1200", "NO DIAL TONE", "BUSY",
                                       "NO ANSWER", "", "CONNECT 2400",
                                       "CONNECT 4800", "CONNECT 9600"};
  if (code >= 0 && code <= 12) SendText(kTexts[code]);
}

size_t ModemEmulator::ToTerminal(uint8_t* p, size_t max) {
  // While RTS is off the bytes stay queued.
  if (!rts_) return 0;
  // Fetches fresh data first; this can also complete an escape or end the call, so the state may
  // change here.
  PollOnline();
  return toTerm_.Pop(p, max);
}

size_t ModemEmulator::TerminalRoom() const {
  // Outside the online state bytes are consumed at once, so there is no limit.
  return state_ == State::kOnline ? phone_.WriteRoom() : SIZE_MAX;
}

// Looks at the state again for each byte, because one byte can change it: after "ATO" and CR the
// rest of the same buffer is data for the far end. A count below n means the phone line is full
// and the caller must offer the remainder again.
size_t ModemEmulator::FromTerminal(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (state_ == State::kOnline) {
      if (phone_.WriteRoom() == 0) return i;
      OnlineByte(p[i]);
    } else if (state_ == State::kDialing) {
      // The key that aborts a dial is used up and does not start a command.
      EndCall(false, "dial aborted by a key");
      SendResult(kNoCarrier);
    } else {
      CommandByte(p[i]);
    }
  }
  return n;
}

// The caller has checked that there is room. Escape characters are sent on to the far end too,
// since only the silence after the third one shows that they were an escape; PollOnline() tests
// that silence.
void ModemEmulator::OnlineByte(uint8_t b) {
  phone_.Write(&b, 1);
  uint32_t guard = plat::SecondsToTicks(s_[kS12], 50);  // S12 counts 1/50 s
  // Only the first escape character needs the guard time before it. With S12 at 50, a "+" one
  // second after the last byte counts as 1, and the next two follow at any pace.
  if (b == s_[kS2] && (plusCount_ > 0 || Elapsed(lastDataTick_) >= guard)) {
    // A fourth one in a row cancels the sequence.
    if (++plusCount_ > 3) plusCount_ = 0;
    plusTick_ = plat::Ticks();
  } else {
    plusCount_ = 0;
  }
  // Set after the test above, which measures the silence before this byte.
  lastDataTick_ = plat::Ticks();
}

void ModemEmulator::CommandByte(uint8_t b) {
  if (echo_) toTerm_.Push(b);
  if (!inLine_) {
    // Anything before an "A" is ignored, including the LF some terminals send after CR.
    if (b == 'A' || b == 'a') {
      inLine_ = true;
      line_ = "A";
    }
    return;
  }
  if (b == s_[kS5]) {
    // The leading "A" cannot be erased.
    if (line_.size() > 1) line_.pop_back();
    return;
  }
  if (line_.size() == 1 && b == '/') {  // A/: the last line again
    inLine_ = false;
    // Runs at once, without waiting for CR; before any line has been stored, RunLine() returns
    // without a result.
    RunLine(lastLine_);
    return;
  }
  if (b == s_[kS3]) {
    inLine_ = false;
    std::string line = line_;
    line_.clear();
    // A line that does not start with AT is dropped without a result and does not replace the one
    // A/ repeats.
    if (line.size() >= 2 && AsciiUpper(line[1]) == 'T') {
      lastLine_ = line;
      RunLine(line);
    }
    return;
  }
  // The limit includes the leading "A": the 256th character gives ERROR, and input is then ignored
  // until the next "A".
  if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(b));
  } else {
    inLine_ = false;
    line_.clear();
    SendResult(kError);
  }
}

// Runs the commands from left to right and sends one result for them all: "ATE0V1" sets both and
// gives a single OK. The first bad command stops the line with ERROR, but those before it stay in
// effect.
void ModemEmulator::RunLine(const std::string& line) {
  if (line.size() < 2) return;
  size_t at = 2;
  lineDone_ = false;
  while (at < line.size() && !lineDone_) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    if (!RunCommand(line, &at)) {
      SendResult(kError);
      return;
    }
  }
  if (!lineDone_) SendResult(kOk);
}

// Runs one command at *at and moves past it; false for an error.  A command
// that changes state (D, A, O) reports its own result and ends the line
// (lineDone_).
bool ModemEmulator::RunCommand(const std::string& line, size_t* at) {
  auto number = [&](int def) {
    size_t b = *at;
    int v = 0;
    while (*at < line.size() && std::isdigit(static_cast<unsigned char>(line[*at]))) {
      v = v * 10 + (line[*at] - '0');
      // Holding the value at 256 prevents overflow however many digits follow, and still marks it
      // as too large for a register: "S0=999" arrives as 256 and is refused.
      if (v > 255) v = 256;
      ++*at;
    }
    return *at == b ? def : v;
  };
  char c = AsciiUpper(line[(*at)++]);
  if (c == '+') return RunExtended(line, at);
  if (c == '&' || c == '\\' || c == '%') {
    if (*at >= line.size()) return false;
    char d = AsciiUpper(line[(*at)++]);
    int v = number(0);
    if (c == '&' && d == 'C') dcdMode_ = v ? 1 : 0;
    else if (c == '&' && d == 'D') dtrMode_ = v > 3 ? 2 : v;
    else if (c == '&' && d == 'F') Reset();
    else if (!IgnoredPair(c, d)) return false;
    return true;
  }
  switch (c) {
    case 'E': echo_ = number(0) != 0; return true;
    case 'V': verbal_ = number(0) != 0; return true;
    case 'Q': quiet_ = number(0) != 0; return true;
    case 'X': resultSet_ = number(0); return resultSet_ <= 4;
    case 'M': case 'L': case 'B': case 'N': case 'Y': case 'W': number(0); return true;
    case 'P': case 'T': return true;
    case 'I': number(0); SendText("Hayes-compatible emulator"); return true;
    case 'Z':
      number(0);
      // Ends the call without NO CARRIER, so the line still finishes with OK.
      EndCall(false, "ATZ");
      Reset();
      return true;
    case 'H':
      if (number(0) == 0) EndCall(false, "ATH");
      return true;
    case 'S': {
      int reg = number(0);
      // A number held at 256 is also caught here, before it can index the array.
      if (reg >= static_cast<int>(s_.size())) return false;
      if (*at < line.size() && line[*at] == '=') {
        ++*at;
        int v = number(0);
        if (v > 255) return false;
        s_[static_cast<size_t>(reg)] = static_cast<uint8_t>(v);
      } else if (*at < line.size() && line[*at] == '?') {
        ++*at;
        // Three digits and the terminator: a register is one byte, at most 255.
        char buf[4];
        snprintf(buf, sizeof buf, "%03u", s_[static_cast<size_t>(reg)]);
        SendText(buf);
      }
      return true;
    }
    case 'D':
      // A call held in online command state must be hung up before another dial.
      if (state_ != State::kCommand) return false;
      // The rest of the line is the dial string, so no command can follow D.
      Dial(line.substr(*at));
      lineDone_ = true;
      return true;
    case 'A':
      if (state_ != State::kCommand) return false;
      if (phone_.Ringing()) {
        Answered("ATA");
      } else {
        SendResult(kNoCarrier);
      }
      lineDone_ = true;
      return true;
    case 'O':
      // Only a call left by the escape or by a DTR drop under &D1 can be resumed.
      if (state_ != State::kOnlineCommand) return false;
      number(0);
      state_ = State::kOnline;
      SendConnect();
      lineDone_ = true;
      return true;
    default: return false;
  }
}

// An extended command after "+": its name, then "=values", "?" or "=?";
// the values run to the next ";" or the end of the line.
bool ModemEmulator::RunExtended(const std::string& line, size_t* at) {
  // In "+MS=1,2;E0" the name is "MS", the values up to the ";" are skipped, and the next command
  // read is E0.
  size_t start = *at;
  while (*at < line.size() && std::isalpha(static_cast<unsigned char>(line[*at]))) ++*at;
  std::string name = AsciiUpper(std::string_view(line).substr(start, *at - start));
  bool known = false;
  for (const char* n : kIgnoredExtended) known = known || name == n;
  if (!known) return false;
  if (*at < line.size() && (line[*at] == '=' || line[*at] == '?')) {
    size_t end = line.find(';', *at);
    *at = end == std::string::npos ? line.size() : end;
  }
  if (*at < line.size() && line[*at] == ';') ++*at;
  return true;
}

// Starts a call and returns without waiting. Failures known at once are reported here; after a
// successful start PollDialing() sends the result.
bool ModemEmulator::Dial(const std::string& rest) {
  std::string number = Digits(rest);
  size_t from = rest.find_first_not_of(' '), to = rest.find_last_not_of(' ');
  std::string shown = from == std::string::npos ? "" : rest.substr(from, to + 1 - from);
  if (phone_.Ringing()) {  // a call is coming in on this line
    SendResult(resultSet_ >= 2 ? kNoDialTone : kNoCarrier);
    return false;
  }
  std::string address = options_.phonebook.empty() ? "" : LookUp(options_.phonebook, number);
  // A number in the phone book reaches a modem, which has to answer; an
  // address dialled directly is a service, on line as soon as it connects.
  const bool direct = address.empty() && options_.direct;
  // Reached only when the phone book has no entry for the number, so the book takes precedence.
  if (direct) address = DirectAddress(rest);
  if (address.empty()) {
    Log("dial " + shown + ": no answer (not in the phone book)");
    SendResult(resultSet_ >= 3 ? kNoAnswer : kNoCarrier);
    return false;
  }
  std::string error;
  if (!phone_.Dial(address, !direct, &error)) {
    Log("dial " + shown + " at " + address + ": nobody at the far end (" + error + ")");
    SendResult(kNoCarrier);
    return false;
  }
  Log("dial " + shown + " at " + address);
  state_ = State::kDialing;
  // The S7 time runs from here and covers both connecting and ringing.
  dialStart_ = plat::Ticks();
  farRinging_ = false;
  return true;
}

void ModemEmulator::Answered(const char* how) {
  std::string from = phone_.FarAddress();
  if (!phone_.Answer()) return;
  // RI must fall as soon as the call is taken, not at the next poll.
  ringActive_ = ringOn_ = false;
  s_[kS1] = 0;
  Log("answer call from " + from + " (" + how + ")");
  Connected();
}

// Common end of answering and dialling. Starting the data clock now means an escape needs a full
// guard time after the connection.
void ModemEmulator::Connected() {
  state_ = State::kOnline;
  plusCount_ = 0;
  lastDataTick_ = plat::Ticks();
  uint32_t speed = options_.speed ? options_.speed : dteSpeed_;
  Log("connect " + std::to_string(speed) + " with " + phone_.FarAddress());
  SendConnect();
}

// CONNECT with the call's speed, as the result set asks.
void ModemEmulator::SendConnect() {
  // A configured speed takes precedence over the terminal's; 0 means none is set.
  uint32_t speed = options_.speed ? options_.speed : dteSpeed_;
  if (quiet_) return;
  if (!verbal_) {
    // For 19200, V0 gives the number 1 while the text form below names the speed in full.
    SendResult(resultSet_ == 0 ? kConnect : NumericConnect(speed));
  } else if (resultSet_ == 0) {
    SendText("CONNECT");
  } else {
    SendText("CONNECT " + std::to_string(speed));
  }
}

// Also called with no call up, when it logs and reports nothing. Callers pass report as false when
// they send a result of their own or let the command line finish with OK, so the terminal does not
// get two.
void ModemEmulator::EndCall(bool report, const char* why) {
  bool was = state_ != State::kCommand;
  if (was) Log(std::string(state_ == State::kDialing ? "dial ended" : "hang-up") + " (" + why + ")");
  phone_.HangUp();
  state_ = State::kCommand;
  plusCount_ = 0;
  if (report && was) SendResult(kNoCarrier);
}

// Acts only when DTR goes from on to off outside plain command state. &D0 ignores it, &D1 keeps
// the call and returns to commands, &D2 hangs up, and &D3 also restores the defaults.
void ModemEmulator::SetDtr(bool on) {
  bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped || dtrMode_ == 0 || state_ == State::kCommand) return;
  if (dtrMode_ == 1) {
    if (state_ == State::kOnline) {
      state_ = State::kOnlineCommand;
      SendResult(kOk);
    }
    return;
  }
  EndCall(true, "DTR dropped");
  if (dtrMode_ == 3) Reset();
}

// Each change from off to on within the cadence is one ring. With S0 at 2, the first poll counts 1
// and sends RING, RI falls after 36 ticks, and at tick 109 the count reaches 2 and the call is
// answered.
void ModemEmulator::PollRinging() {
  if (!phone_.Ringing() || state_ != State::kCommand) {
    if (ringActive_ && !phone_.Ringing()) {
      s_[kS1] = 0;
      Log("ringing ended: the caller hung up");
    }
    ringActive_ = ringOn_ = false;
    return;
  }
  if (!ringActive_) {
    ringActive_ = true;
    ringStart_ = plat::Ticks();
    s_[kS1] = 0;
    Log("ring: call from " + phone_.FarAddress());
  }
  uint32_t phase = Elapsed(ringStart_) % kRingCycleTicks;
  bool on = phase < kRingOnTicks;
  if (on && !ringOn_) {
    s_[kS1] = static_cast<uint8_t>(s_[kS1] + 1);
    SendResult(kRing);
    if (s_[kS0] > 0 && s_[kS1] >= s_[kS0]) {
      Answered("S0");
      // Leaves before the assignment below, which would turn RI on again after Answered() cleared
      // it.
      return;
    }
  }
  ringOn_ = on;
}

// A dial in progress: connecting, then ringing at the far end until it
// answers, within S7 seconds in all.
void ModemEmulator::PollDialing() {
  if (state_ != State::kDialing) return;
  using Progress = PhoneLine::DialProgress;
  switch (phone_.Progress()) {
    case Progress::kAnswered:
      Connected();
      return;
    case Progress::kRefused:
      // Ended without a report, as the next line chooses the result.
      EndCall(false, "nobody at the far end");
      SendResult(kNoCarrier);
      return;
    case Progress::kBusy:
      EndCall(false, "the far end is busy");
      SendResult(resultSet_ >= 3 ? kBusy : kNoCarrier);
      return;
    case Progress::kRinging:
      if (!farRinging_) Log("ringing at the far end");
      // Keeps the log entry to one per dial and decides below between NO ANSWER and NO CARRIER.
      farRinging_ = true;
      break;
    case Progress::kNone:
    case Progress::kConnecting:
      break;
  }
  if (Elapsed(dialStart_) > plat::SecondsToTicks(s_[kS7])) {
    EndCall(false, farRinging_ ? "no answer within S7 seconds" : "no carrier within S7 seconds");
    SendResult(farRinging_ && resultSet_ >= 3 ? kNoAnswer : kNoCarrier);
  }
}

void ModemEmulator::PollOnline() {
  if (!InCall()) return;
  // In online command state nothing is read, so far-end data waits in the phone line and does not
  // mix with command results.
  if (state_ == State::kOnline) {
    while (toTerm_.room() > 0) {
      uint8_t buf[512];
      size_t want = toTerm_.room() < sizeof buf ? toTerm_.room() : sizeof buf;
      size_t n = phone_.Read(buf, want);
      if (n == 0) break;
      toTerm_.Push(buf, n);
    }
    uint32_t guard = plat::SecondsToTicks(s_[kS12], 50);
    // A count still at 3 means no byte followed, as OnlineByte() changes it for each one.
    if (plusCount_ == 3 && Elapsed(plusTick_) >= guard) {
      plusCount_ = 0;
      state_ = State::kOnlineCommand;
      SendResult(kOk);
    }
  }
  if (phone_.FarEndGone()) {
    uint8_t buf[512];
    // Done before EndCall(), which leaves the online state, so the last words come ahead of NO
    // CARRIER.
    while (state_ == State::kOnline && toTerm_.room() > 0) {  // what it said last
      size_t n = phone_.Read(buf, toTerm_.room() < sizeof buf ? toTerm_.room() : sizeof buf);
      if (n == 0) break;
      toTerm_.Push(buf, n);
    }
    EndCall(true, "the far end hung up");
  }
}

void ModemEmulator::Poll() {
  // The phone line goes first so that the steps below see its present state. Dialling precedes the
  // online step, so a call answered now queues CONNECT and then its first data in the same pass.
  phone_.Poll();
  PollRinging();
  PollDialing();
  PollOnline();
}

}  // namespace plat::line
