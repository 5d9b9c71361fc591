// The code page 437 table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

TEST(Cp437, GlyphsThatTheDoorAndEditorDraw) {
  struct Case {
    uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0xB3, "│"}, {0xC4, "─"}, {0xCD, "═"}, {0xFE, "■"}, {0x01, "☺"}, {0xDA, "┌"},
      {0xD9, "┘"}, {0xB4, "┤"}, {0xC3, "├"}, {0xB0, "░"}, {0xB2, "▓"}, {0xD5, "╒"},
      {0xBE, "╛"}, {0x7F, "⌂"}, {0x82, "é"}, {0xE1, "ß"}, {0x00, " "},  {'A', "A"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.ch), c.utf8) << std::hex << int{c.ch};
}

// Every non-ASCII byte has its own code point, so text typed or shown in
// Unicode maps back to the byte it came from.
TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "duplicate code point for byte " << b;
    EXPECT_EQ(Cp437FromUnicode(cp), b) << b;
  }
  EXPECT_EQ(Cp437FromUnicode(U'\n'), '\n');
  EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
}

TEST(Cp437, Utf8IsWellFormed) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view u = Cp437ToUtf8(static_cast<uint8_t>(b));
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    const std::size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    ASSERT_EQ(u.size(), want) << b;
    for (std::size_t i = 1; i < u.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(u[i]) & 0xC0, 0x80);
  }
}

}  // namespace
}  // namespace rbtest
