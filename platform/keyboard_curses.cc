// BIOS key codes of the keys ncurses decodes itself.
#include <curses.h>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat {
namespace {

constexpr int kFunctionKeys = 10;    // F1..F10 have BIOS codes 3Bh..44h
constexpr uint8_t kShiftF1Scan = 0x54;  // Shift-F1..F10: 54h..5Dh
constexpr uint16_t kF11 = 0x8500;
constexpr uint16_t kF12 = 0x8600;
constexpr uint16_t kShiftTab = 0x0F00;

}  // namespace

uint16_t KeyFromCurses(int k) {
  // KEY_F(n) is KEY_F0 + n, so the difference is the number of the function key.
  if (k >= KEY_F(1) && k <= KEY_F(kFunctionKeys)) return key::F(k - KEY_F0);
  if (k == KEY_F(11)) return kF11;
  if (k == KEY_F(12)) return kF12;
  // Terminals number Shift-F1.. as F13..
  if (k >= KEY_F(13) && k < KEY_F(13 + kFunctionKeys)) {
    // KEY_F(15) is two past KEY_F(13), so its scan code is 54h + 2 and the result is 5600h,
    // Shift-F3. The ASCII half stays 0.
    return static_cast<uint16_t>((kShiftF1Scan + k - KEY_F(13)) << 8);
  }
  switch (k) {
    case KEY_UP: return key::kUp;
    case KEY_DOWN: return key::kDown;
    case KEY_LEFT: return key::kLeft;
    case KEY_RIGHT: return key::kRight;
    // KEY_A1, KEY_C1, KEY_A3 and KEY_C3 are the corners of the numeric keypad, which on a PC carry
    // Home, End, PgUp and PgDn.
    case KEY_HOME: case KEY_A1: return key::kHome;
    case KEY_END: case KEY_C1: return key::kEnd;
    case KEY_PPAGE: case KEY_A3: return key::kPgUp;
    case KEY_NPAGE: case KEY_C3: return key::kPgDn;
    case KEY_IC: return key::kIns;
    case KEY_DC: return key::kDel;
    case KEY_BACKSPACE: return key::kBackspace;
    case KEY_ENTER: return key::kEnter;
    case KEY_BTAB: return kShiftTab;
    default: return 0;
  }
}

}  // namespace plat
