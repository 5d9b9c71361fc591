// BIOS key codes of typed bytes, ALT keys and terminal escape sequences.
#include <array>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat {
namespace {

constexpr uint8_t kDel = 0x7F;

// Scan code of the US keyboard key that types each ASCII character.
constexpr std::array<uint8_t, 128> MakeScanTable() {
  std::array<uint8_t, 128> t{};
  // Both strings must be of equal length, since the index into plain also reads shifted. In the
  // row that starts at 10h, 'e' has index 2, so 'e' and 'E' both get 12h.
  auto row = [&t](std::string_view plain, std::string_view shifted, uint8_t first) {
    for (std::size_t i = 0; i < plain.size(); ++i) {
      t[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
      t[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  // Scan codes skipped between the rows belong to keys that type no character: 1Ch and 1Dh are
  // Enter and Ctrl, 2Ah is the left Shift.
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  t[' '] = 0x39;
  return t;
}
constexpr std::array<uint8_t, 128> kScan = MakeScanTable();

constexpr uint16_t Code(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>(scan << 8 | ascii);
}

// Control bytes that are keys of their own or Ctrl with a punctuation key.
uint16_t ControlKey(uint8_t b) {
  switch (b) {
    case 0x00: return Code(0x03, 0x00);  // Ctrl-@ (Ctrl-2)
    case 0x08: return key::kBackspace;
    case 0x09: return key::kTab;
    case 0x0A: return key::kCtrlEnter;
    case 0x0D: return key::kEnter;
    case 0x1B: return key::kEsc;
    case 0x1C: return Code(0x2B, 0x1C);  // Ctrl-backslash
    case 0x1D: return Code(0x1B, 0x1D);  // Ctrl-]
    case 0x1E: return Code(0x07, 0x1E);  // Ctrl-^ (Ctrl-6)
    case 0x1F: return Code(0x0C, 0x1F);  // Ctrl-_ (Ctrl-minus)
    // Adding b - 1 to 'a' gives the letter: 03h becomes 'c', whose scan code is 2Eh, so the result
    // is 2E03h. Ctrl-H, I, J and M do not get here, because their bytes are the Backspace, Tab, LF
    // and CR cases above.
    default: return Code(kScan['a' + b - 1], b);  // Ctrl-A .. Ctrl-Z
  }
}

struct EscapeKey {
  std::string_view seq;  // after ESC
  uint16_t code;
};

constexpr uint16_t kF11 = 0x8500;
constexpr uint16_t kF12 = 0x8600;
constexpr uint16_t kShiftTab = 0x0F00;

constexpr EscapeKey kEscapes[] = {
    {"[A", key::kUp},     {"[B", key::kDown},     {"[C", key::kRight},   {"[D", key::kLeft},
    {"OA", key::kUp},     {"OB", key::kDown},     {"OC", key::kRight},   {"OD", key::kLeft},
    {"[H", key::kHome},   {"[F", key::kEnd},      {"OH", key::kHome},    {"OF", key::kEnd},
    {"[1~", key::kHome},  {"[2~", key::kIns},     {"[3~", key::kDel},    {"[4~", key::kEnd},
    {"[5~", key::kPgUp},  {"[6~", key::kPgDn},    {"[7~", key::kHome},   {"[8~", key::kEnd},
    {"OP", key::F(1)},    {"OQ", key::F(2)},      {"OR", key::F(3)},     {"OS", key::F(4)},
    {"[11~", key::F(1)},  {"[12~", key::F(2)},    {"[13~", key::F(3)},   {"[14~", key::F(4)},
    {"[15~", key::F(5)},  {"[17~", key::F(6)},    {"[18~", key::F(7)},   {"[19~", key::F(8)},
    {"[20~", key::F(9)},  {"[21~", key::F(10)},   {"[23~", kF11},        {"[24~", kF12},
    {"[[A", key::F(1)},   {"[[B", key::F(2)},     {"[[C", key::F(3)},    {"[[D", key::F(4)},
    {"[[E", key::F(5)},   {"[Z", kShiftTab},
    {"[13;5u", key::kCtrlEnter},  {"[27;5;13~", key::kCtrlEnter},
};

}  // namespace

uint16_t KeyFromByte(uint8_t b) {
  if (b < 0x20) return ControlKey(b);
  // Many terminals send 7Fh for the Backspace key. The test must come before the printable range,
  // where kScan has 0 for this byte and the result would be 007Fh.
  if (b == kDel) return key::kBackspace;
  if (b < 0x80) return Code(kScan[b], b);
  return b;
}

uint16_t KeyFromEscape(std::string_view seq) {
  for (const EscapeKey& e : kEscapes) {
    // Only the whole sequence matches, so a cursor key with a modifier, such as "[1;5A", gives 0.
    if (e.seq == seq) return e.code;
  }
  return 0;
}

namespace key {

// The ASCII half is 0, which is how a program tells ALT+A (1E00h) from a typed 'a' (1E61h). Digits
// do not use kScan, because the BIOS gives them scan codes of their own with ALT: '3' is 78h + 2,
// so 7A00h, and '0' comes after '9' as 8100h.
uint16_t Alt(char letter) {
  constexpr uint8_t kAltDigitScan = 0x78;  // ALT+1 .. ALT+9, then ALT+0
  const auto c = static_cast<unsigned char>(letter);
  if (c >= 'a' && c <= 'z') return Code(kScan[c], 0);
  if (c >= 'A' && c <= 'Z') return Code(kScan[c], 0);
  if (c >= '1' && c <= '9') return Code(static_cast<uint8_t>(kAltDigitScan + c - '1'), 0);
  if (c == '0') return Code(kAltDigitScan + 9, 0);
  return 0;
}

}  // namespace key

}  // namespace plat
