// Console input: from whichever side types first.
#include <string>

#include "door/console/console.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr char kCr = '\r';
constexpr char kBs = '\b';
constexpr std::size_t kMaxLine = 255;
constexpr std::string_view kRubOut = "\b \b";
constexpr std::string_view kMaskLiterals = "()-/:[\\]{}";
constexpr std::string_view kMaskPictures = "!#9ADHKLMSXYal";

bool LocalKeyWaiting() { return plat::TheScreen().KeyPressed(); }
char LocalKey() { return static_cast<char>(plat::TheScreen().ReadKey() & 0xFF); }

bool InRange(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u <= 0x7F;
}
bool Printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u <= 0x7E;
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLiteral(char c) { return kMaskLiterals.find(c) != std::string_view::npos; }
bool IsPicture(char c) { return kMaskPictures.find(c) != std::string_view::npos; }

// What a picture character makes of a typed printable character; false
// when it refuses it.  *echo is what is shown, *store what is kept.
bool ApplyPicture(char pic, char typed, char* echo, char* store) {
  *echo = typed;
  *store = typed;
  switch (pic) {
    case '9': return typed >= '0' && typed <= '9';
    case 'X': return true;
    case 'A': *echo = *store = plat::AsciiUpper(typed); return IsLetter(typed);
    case '!': *echo = *store = plat::AsciiUpper(typed); return true;
    case 'Y': *store = plat::AsciiUpper(typed); return *store == 'Y' || *store == 'N';
    case 'a': return IsLetter(typed);
    case 'l': *echo = *store = plat::AsciiLower(typed); return IsLetter(typed);
    case 'L': *echo = *store = plat::AsciiLower(typed); return true;
    default: return false;  // # D H K M S take nothing
  }
}

}  // namespace

// Tracks one input wait for the inactivity limit.  Idle() is called when
// neither side had anything; once nothing has come for the limit the
// handler runs (it ends the run).
class Console::InputWait {
 public:
  explicit InputWait(const Console& con) : con_(con), start_(plat::Ticks()) {}
  void Activity() { start_ = plat::Ticks(); }
  void Idle() {
    plat::Idle();
    if (con_.inactivityTicks_ == 0 || !con_.onInactive_) return;
    const uint32_t now = plat::Ticks();
    if (plat::TicksBetween(start_, now) >= con_.inactivityTicks_) {
      start_ = now;
      con_.onInactive_();
    }
  }

 private:
  const Console& con_;
  uint32_t start_;
};

bool Console::RemoteWaiting() {
  ConsoleLine* line = RemoteLine();
  return line && line->CharReady();
}

char Console::RemoteChar() {
  ConsoleLine* line = RemoteLine();
  return line ? static_cast<char>(line->GetChar()) : '\0';
}

// In local mode without an inactivity limit the keyboard is the only side,
// so a wait is a plain read of the keyboard: the platform's read waits
// without burning the CPU and, in a scripted run, ends the program at the
// end of its input instead of waiting for keys that cannot come.
bool Console::BlockOnKeyboard() const { return local_ && inactivityTicks_ == 0; }

// Takes what the two sides have, the caller's byte first: 0, 1 or 2 chars.
std::string Console::TakeBoth() {
  std::string got;
  if (RemoteWaiting()) got.push_back(RemoteChar());
  if (LocalKeyWaiting()) got.push_back(LocalKey());
  if (got.empty() && BlockOnKeyboard()) got.push_back(LocalKey());
  return got;
}

// Waits for what the two sides type next (see TakeBoth); empty once the
// caller is gone.
std::string Console::NextKeys(InputWait& wait) {
  while (Online()) {
    std::string got = TakeBoth();
    if (!got.empty()) {
      wait.Activity();
      return got;
    }
    wait.Idle();
  }
  return {};
}

bool Console::InputReady() { return LocalKeyWaiting() || RemoteWaiting(); }

char Console::InputChar() {
  char c = 0;
  if (LocalKeyWaiting()) c = LocalKey();
  if (RemoteWaiting()) c = RemoteChar();
  return c;
}

void Console::FlushInput() {
  while (LocalKeyWaiting()) LocalKey();
  if (ConsoleLine* line = RemoteLine()) line->FlushIn();
}

// InputLine's loop; echo shows each character taken.
std::string Console::ReadLine(void (Console::*echo)(std::string_view)) {
  std::string line;
  InputWait wait(*this);
  bool done = false;
  while (!done) {
    const std::string got = NextKeys(wait);
    if (got.empty()) break;  // the caller is gone
    for (char c : got) {
      if (c == kCr) {
        done = true;
        break;
      }
      if (c != kBs && InRange(c)) {
        if (line.size() < kMaxLine) {
          (this->*echo)(std::string_view(&c, 1));
          line.push_back(c);
        }
      } else if (c == kBs && !line.empty()) {
        line.pop_back();
        SendStr(kRubOut);
      }
    }
  }
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  SendLine("");
  return line;
}

std::string Console::InputLine() { return ReadLine(&Console::SendStr); }
std::string Console::InputSecret() { return ReadLine(&Console::SendSecret); }

std::string Console::InputMask(std::string_view mask) {
  std::string result;
  if (mask.empty()) return result;
  for (char m : mask) {
    if (!IsLiteral(m) && !IsPicture(m)) return result;
  }
  for (char m : mask) SendChar(IsLiteral(m) ? m : ' ');
  CursorLeft(static_cast<int>(mask.size()));

  std::size_t pos = 0;
  auto skipLiterals = [&] {
    while (pos < mask.size() && IsLiteral(mask[pos])) SendChar(mask[pos++]);
  };
  skipLiterals();
  InputWait wait(*this);
  bool done = pos >= mask.size();
  while (!done) {
    const std::string got = NextKeys(wait);
    if (got.empty()) break;  // the caller is gone
    for (char c : got) {
      if (done) break;
      if (c == kCr) {
        done = true;
      } else if (c == kBs) {
        if (result.empty()) continue;
        while (pos > 0 && IsLiteral(mask[pos - 1])) {
          --pos;
          SendChar(kBs);
          SendChar(mask[pos]);
          CursorLeft(1);
        }
        if (pos > 0) {
          --pos;
          SendStr(kRubOut);
          result.pop_back();
        }
      } else if (InRange(c)) {
        skipLiterals();
        if (pos >= mask.size()) {
          done = true;
          break;
        }
        if (!Printable(c)) continue;
        char echo = 0, store = 0;
        if (!ApplyPicture(mask[pos], c, &echo, &store)) {
          Beep();
          continue;
        }
        SendChar(echo);
        result.push_back(store);
        ++pos;
        skipLiterals();
        done = pos >= mask.size();
      }
    }
  }
  return result;
}

char Console::WaitChar() {
  InputWait wait(*this);
  for (;;) {
    if (InputReady()) return InputChar();
    if (BlockOnKeyboard()) return LocalKey();
    if (!Online()) return 0;
    wait.Idle();
  }
}

bool Console::WaitInput() {
  InputWait wait(*this);
  while (!InputReady() && Online()) wait.Idle();
  return InputReady();
}

}  // namespace door
