/*
 * Carries a door request and its answers over one byte stream that also holds ordinary text.
 * RequestScanner picks request frames out of the stream and passes everything else on, and
 * ParseRequestFile turns the matching request file into a DoorRequest. In the other direction,
 * AnswerFrame and EndFrame build the control sequences, and ScreenBytes escapes screen data so
 * that it cannot be taken for one. DosSideDecoder reads the DOS side's commands, and ScreenToDos
 * turns UTF-8 text into CP437. The scanner, the decoder and the converter keep state between
 * calls, so input may be split at any byte.
 */
#include "tools/rbnode/dos_link.h"

#include "platform/cp437.h"

namespace rbnode {
namespace {

// Offsets within a frame: start byte at 0, name at 1 to 6, mark at 7, then the id and the end
// byte. Frame() must append in this same order, and the name must stay six bytes long.
constexpr std::size_t kNameAt = 1, kMarkAt = 7, kIdAt = 8, kEndAt = kIdAt + kIdDigits;
constexpr std::size_t kMaxCommandLine = 127;  // what a DOS command tail holds

bool IsIdDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsId(std::string_view s) {
  if (s.size() != kIdDigits) return false;
  for (char c : s) {
    if (!IsIdDigit(c)) return false;
  }
  return true;
}

// Lines ended by CR LF (a last line without an end counts too).
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    // Without a CR LF, end is npos and substr takes all that is left. "A\r\n\r\nB" gives "A", an
    // empty line and "B", while a closing CR LF adds no empty line.
    const std::size_t end = bytes.find("\r\n");
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

std::string Frame(uint8_t mark, std::string_view id) {
  std::string f;
  f.push_back(static_cast<char>(kFrameStart));
  f += kFrameName;
  f.push_back(static_cast<char>(mark));
  f += id;
  f.push_back(static_cast<char>(kFrameEnd));
  return f;
}

}  // namespace

std::optional<DoorRequest> ParseRequestFile(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes);
  // The command tail may be empty, but its line must be there: three lines ended by CR LF are
  // refused, and a fourth bare CR LF makes them a request without arguments.
  if (lines.size() < 4 || lines[0] != kRequestFormat || !IsId(lines[1]) || !IsId(lines[2]) ||
      lines[3].size() > kMaxCommandLine) {
    return std::nullopt;
  }
  DoorRequest r;
  r.requestId = std::string(lines[1]);
  r.answerId = std::string(lines[2]);
  std::string_view tail = lines[3];
  while (!tail.empty()) {
    const std::size_t start = tail.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    tail.remove_prefix(start);
    const std::size_t end = tail.find_first_of(" \t");
    r.args.emplace_back(tail.substr(0, end));
    if (end == std::string_view::npos) break;
    tail.remove_prefix(end);
  }
  if (lines.size() > 4) r.dosDirectory = std::string(lines[4]);
  return r;
}

std::string AnswerFrame(std::string_view answerId) { return Frame(kAnswerMark, answerId); }

std::string EndFrame(uint8_t exitCode, bool carrier) {
  // Built from a list of characters, so an exit code of 0 stays in the string as a byte instead of
  // ending it.
  return {static_cast<char>(kDle), static_cast<char>(kCmdEnd), static_cast<char>(exitCode),
          carrier ? '1' : '0'};
}

std::string ScreenBytes(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kDle) out.push_back(c);
  }
  return out;
}

bool RequestScanner::Fits(uint8_t b) const {
  const std::size_t at = held_.size();
  if (at == 0) return b == kFrameStart;
  if (at < kMarkAt) return b == static_cast<uint8_t>(kFrameName[at - kNameAt]);
  if (at == kMarkAt) return b == kRequestMark;
  if (at < kEndAt) return IsIdDigit(static_cast<char>(b));
  return b == kFrameEnd;
}

// Returns how many bytes were used, stopping right after a complete frame. A frame ending on the
// last byte also returns n, so the count alone does not tell whether one was found. The frame
// stays in held_ and must be taken with TakeFrame before the next Feed, because Fits goes by the
// length of held_.
std::size_t RequestScanner::Feed(const uint8_t* p, std::size_t n, std::string* pass) {
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (!Fits(b)) {
      // Not a request after all: what was held goes on, and the byte may
      // begin another one (the frame's start byte occurs nowhere else in it).
      *pass += held_;
      held_.clear();
      if (!Fits(b)) {
        pass->push_back(static_cast<char>(b));
        continue;
      }
    }
    held_.push_back(static_cast<char>(b));
    if (held_.size() == kFrameSize) {
      found_ = held_.substr(kIdAt, kIdDigits);
      return i + 1;
    }
  }
  return n;
}

std::string RequestScanner::TakeFrame() {
  std::string f;
  if (found_) f.swap(held_);
  found_.reset();
  return f;
}

// Gives up on an unfinished frame and hands back its bytes; a complete one is left for TakeFrame.
std::string RequestScanner::TakeHeld() {
  std::string h;
  if (!found_) h.swap(held_);
  return h;
}

void DosSideDecoder::Feed(const uint8_t* p, std::size_t n, Events& events) {
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    switch (state_) {
      case State::kText:
        if (b == kDle) state_ = State::kAfterDle;
        break;
      case State::kAfterDle:
        state_ = State::kText;
        if (b == kCmdTypeAhead || b == kCmdKey) {
          command_ = b;
          state_ = State::kArgument;
        } else if (b == kCmdGo) {
          events.Go();
        } else if (b == kCmdBye) {
          events.Bye();
        }
        break;
      case State::kArgument:
        // The argument is taken whatever its value, so a kDle here is a key and starts no new
        // command.
        state_ = State::kText;
        if (command_ == kCmdTypeAhead) {
          events.TypeAhead(b);
        } else {
          events.Key(b);
        }
        break;
    }
  }
}

std::string ScreenToDos::Convert(std::string_view utf8) {
  std::string in = partial_;
  in += utf8;
  partial_.clear();
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const uint8_t lead = static_cast<uint8_t>(in[i]);
    // A stray continuation byte (0x80 to 0xBF) counts as a sequence of one and comes out as '?'.
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + len > in.size()) {
      partial_ = in.substr(i);
      break;
    }
    // The mask keeps the lead byte's payload bits. E2 94 80 has length 3 and mask 0x0F: 2, then
    // 0x94, then 0x2500.
    char32_t cp = len == 1 ? lead : lead & (0x3F >> (len - 1));
    bool valid = len == 1 ? lead < 0x80 : true;
    for (std::size_t k = 1; k < len; ++k) {
      const uint8_t c = static_cast<uint8_t>(in[i + k]);
      valid = valid && (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    if (cp == '\n') {
      out += "\r\n";
    } else if (cp == '\f') {
      // a cleared screen: the transcript's own line end follows
    } else {
      const int b = valid ? plat::Cp437FromUnicode(cp) : -1;
      out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
  }
  return out;
}

}  // namespace rbnode
