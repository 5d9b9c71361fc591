// The byte-stream key decoder (rules in keyboard.h).
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr std::size_t kMaxEscape = 16;  // longer "sequences" are noise

bool IsCsiFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsAltable(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}
// Length of the UTF-8 character a lead byte starts; 0 if it starts none.
std::size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  return 0;
}
bool IsUtf8Tail(uint8_t b) { return (b & 0xC0) == 0x80; }

char32_t DecodeUtf8(const std::string& s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  char32_t cp = s.size() == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t i = 1; i < s.size(); ++i) cp = cp << 6 | (static_cast<uint8_t>(s[i]) & 0x3F);
  return cp;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) FeedByte(static_cast<uint8_t>(c));
}

void KeyDecoder::Push(uint16_t code) {
  Finish();
  Emit(code);
}

void KeyDecoder::Finish() { FlushHeld(); }

uint16_t KeyDecoder::Pop() {
  if (keys_.empty()) return 0;
  const uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Emit(uint16_t code) {
  if (code != 0) keys_.push_back(code);
}

// Held bytes that can no longer become what they started: ESC alone is Esc,
// the rest is decoded byte by byte as typed.
void KeyDecoder::FlushHeld() {
  if (held_.empty()) return;
  const std::string held = std::move(held_);
  held_.clear();
  if (static_cast<uint8_t>(held[0]) == kEsc) {
    Emit(key::kEsc);
    for (std::size_t i = 1; i < held.size(); ++i) Emit(KeyFromByte(static_cast<uint8_t>(held[i])));
    return;
  }
  for (char c : held) Emit(KeyFromByte(static_cast<uint8_t>(c)));  // broken UTF-8: CP437
}

// Whether b, just appended to the held escape, completes it.
bool KeyDecoder::EscapeDone(uint8_t b) const {
  const std::size_t n = held_.size();  // includes b
  if (n < 3) return false;             // ESC '[' or ESC 'O' need one more
  if (held_[1] == 'O') return true;    // SS3: one final byte
  if (n == 3 && b == '[') return false;  // Linux console F-keys: ESC [ [ x
  if (n == 4 && held_[2] == '[') return true;
  return IsCsiFinal(b);
}

void KeyDecoder::FeedByte(uint8_t b) {
  const bool afterCr = lastWasCr_;
  lastWasCr_ = false;
  if (skipping_) {
    skipping_ = !IsCsiFinal(b);
    return;
  }
  if (!held_.empty() && static_cast<uint8_t>(held_[0]) == kEsc) {
    if (held_.size() == 1) {
      if (b == '[' || b == 'O') {
        held_.push_back(static_cast<char>(b));
        return;
      }
      held_.clear();
      if (IsAltable(b)) {
        Emit(key::Alt(static_cast<char>(b)));
        return;
      }
      Emit(key::kEsc);  // then b on its own, below
    } else {
      held_.push_back(static_cast<char>(b));
      if (EscapeDone(b)) {
        Emit(KeyFromEscape(std::string_view(held_).substr(1)));
        held_.clear();
      } else if (held_.size() > kMaxEscape) {
        held_.clear();
        skipping_ = true;  // noise: drop it up to its final byte
      }
      return;
    }
  } else if (!held_.empty()) {  // inside a UTF-8 character
    if (IsUtf8Tail(b)) {
      held_.push_back(static_cast<char>(b));
      if (held_.size() == Utf8Length(static_cast<uint8_t>(held_[0]))) {
        const int ch = Cp437FromUnicode(DecodeUtf8(held_));
        held_.clear();
        if (ch >= 0x80) Emit(KeyFromByte(static_cast<uint8_t>(ch)));
      }
      return;
    }
    FlushHeld();
  }

  if (b == kEsc || Utf8Length(b) != 0) {
    held_.push_back(static_cast<char>(b));
    return;
  }
  if (lfIsEnter_ && b == kLf) {
    if (!afterCr) Emit(key::kEnter);
    return;
  }
  lastWasCr_ = b == kCr;
  Emit(KeyFromByte(b));
}

}  // namespace plat
