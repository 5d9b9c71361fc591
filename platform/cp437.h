// Code page 437, the IBM PC character set, as Unicode.
//
// Every byte has a glyph: 0x01..0x1F and 0x7F are the PC's pictures (0x01 is
// the smiley ☺, 0x1A the arrow →), 0x00 shows as a blank and 0xFF as a
// no-break space.  Cp437ToUtf8 (screen.h) gives the same table as UTF-8.
#pragma once
#include <cstdint>

namespace plat {

char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 byte showing this code point, or -1 when none does.  ASCII
// control characters map to themselves (not to the glyph bytes).
int Cp437FromUnicode(char32_t cp);

}  // namespace plat
