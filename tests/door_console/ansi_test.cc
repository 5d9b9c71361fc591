// The local ANSI interpreter: what the local screen shows for what the
// caller is sent.
#include <gtest/gtest.h>

#include <string>

#include "tests/door_console/console_fixture.h"

namespace rbtest {
namespace {

// Sends strings with escape sequences to the console's local output through LocalStr and reads the
// outcome from the test screen: attributes, cursor position, row text and tones. Esc puts the ESC
// character before the rest of a sequence. SetUp switches local output on, and a test that calls
// FreshConsole has to do so again. Attributes carry over from one string to the next, so the
// attribute table starts each case on a new console, while the cursor table just puts the cursor
// back.
constexpr char kE = '\x1B';
std::string Esc(std::string_view rest) { return std::string(1, kE) + std::string(rest); }

class AnsiTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    Con().SetLocal(true);
  }
  uint8_t AttrAt(int row, int col) const { return screen_.At(row, col).attr; }
  std::pair<int, int> Cursor() {
    int r = 0, c = 0;
    screen_.GetCursor(&r, &c);
    return {r, c};
  }
};

struct AttrCase {
  const char* name;
  std::string seq;
  uint8_t attr;
};

TEST_F(AnsiTest, AttributeSequences) {
  // The attribute is the PC text byte: foreground in bits 0 to 2, bright in bit 3, background in
  // bits 4 to 6, blink in bit 7. ANSI numbers colours in another order, so 33 (yellow) is 6 and
  // with bright 0x0E, and 44 (blue) is background 1. Blink then reverse exchanges the halves of
  // 0x87, which gives 0x78.
  const AttrCase cases[] = {
      {"bright yellow on black", Esc("[1;33;40m"), 0x0E},
      {"bright cyan on black", Esc("[1;36;40m"), 0x0B},
      {"bright red on black", Esc("[1;31;40m"), 0x0C},
      {"white on blue, bright", Esc("[1;37;44m"), 0x1F},
      {"reset with black background", Esc("[1;33m") + Esc("[0;40m"), 0x07},
      {"reverse video", Esc("[0;7m"), 0x70},
      {"reverse then off", Esc("[7m") + Esc("[27m"), 0x07},
      {"blink", Esc("[0;5;32m"), 0x82},
      {"reverse swaps the blink bit in, then clears it", Esc("[0;5;7m"), 0x78},
      {"concealed", Esc("[8m"), 0x00},
      {"foreground keeps background", Esc("[44m") + Esc("[31m"), 0x14},
      {"bare m resets, as the caller's terminal does", Esc("[1;33m") + Esc("[m"), 0x07},
  };
  for (const auto& c : cases) {
    FreshConsole();
    Con().SetLocal(true);
    screen_.Clear(0x07);
    screen_.SetCursor(0, 0);
    // A sequence alone changes no cell; the X after it takes the new attribute and makes it
    // visible.
    Con().LocalStr(c.seq + "X");
    EXPECT_EQ(AttrAt(0, 0), c.attr) << c.name;
    EXPECT_EQ(screen_.RowText(0), "X") << c.name;
  }
}

struct MoveCase {
  const char* name;
  std::string seq;
  int row, col;  // 0-based cursor afterwards, starting from row 9 col 19
};

TEST_F(AnsiTest, CursorSequences) {
  // Positions in a sequence count from 1 and the screen's from 0, so 5;10 lands on row 4, column
  // 9. A missing column counts as 1.
  const MoveCase cases[] = {
      {"up 3", Esc("[3A"), 6, 19},
      {"up defaulted", Esc("[A"), 8, 19},
      {"up 0 counts as 1", Esc("[0A"), 8, 19},
      {"up stops at row 1", Esc("[99A"), 0, 19},
      {"down 2", Esc("[2B"), 11, 19},
      {"down stops at the last row", Esc("[99B"), 24, 19},
      {"right 5", Esc("[5C"), 9, 24},
      {"left stops at column 1", Esc("[99D"), 9, 0},
      {"home", Esc("[H"), 0, 0},
      {"row and column", Esc("[5;10H"), 4, 9},
      {"f as H", Esc("[12;40f"), 11, 39},
      {"row only", Esc("[7H"), 6, 0},
      {"save and restore", Esc("[s") + Esc("[1;1H") + Esc("[u"), 9, 19},
      {"h l n do nothing", Esc("[=7h") + Esc("[?7l") + Esc("[6n"), 9, 19},
  };
  for (const auto& c : cases) {
    // Placing the cursor on the screen is enough, because moves start from the screen's own
    // cursor.
    screen_.SetCursor(9, 19);
    Con().LocalStr(c.seq);
    EXPECT_EQ(Cursor(), std::make_pair(c.row, c.col)) << c.name;
    EXPECT_EQ(screen_.RowText(9), "") << c.name << ": nothing written";
  }
}

TEST_F(AnsiTest, EraseSequences) {
  // Rows of ten a, b and c, with the cursor on the fifth b. Erasing to the end leaves "bbbb";
  // erasing from the start includes the cursor's cell, leaving five blanks and five b.
  auto fill = [&] {
    for (int r = 0; r < 3; ++r) screen_.Write(r, 0, 0x07, std::string(10, 'a' + r));
    screen_.SetCursor(1, 4);
  };
  fill();
  Con().LocalStr(Esc("[K"));
  EXPECT_EQ(screen_.RowText(1), "bbbb");
  fill();
  Con().LocalStr(Esc("[1K"));
  EXPECT_EQ(screen_.RowText(1), "     bbbbb");
  fill();
  Con().LocalStr(Esc("[2K"));
  EXPECT_EQ(screen_.RowText(1), "");
  EXPECT_EQ(screen_.RowText(0), "aaaaaaaaaa");
  fill();
  Con().LocalStr(Esc("[0J"));
  EXPECT_EQ(screen_.RowText(0), "aaaaaaaaaa");
  EXPECT_EQ(screen_.RowText(1), "bbbb");
  EXPECT_EQ(screen_.RowText(2), "");
  fill();
  Con().LocalStr(Esc("[1J"));
  EXPECT_EQ(screen_.RowText(0), "");
  EXPECT_EQ(screen_.RowText(1), "     bbbbb");
  EXPECT_EQ(screen_.RowText(2), "cccccccccc");
  fill();
  Con().LocalStr(Esc("[2J"));
  EXPECT_EQ(Local(), "");
  fill();
  Con().LocalStr(Esc("[J"));  // a defaulted J clears the whole screen
  EXPECT_EQ(Local(), "");
  fill();
  Con().LocalStr("\x0C");  // form feed
  EXPECT_EQ(Local(), "");
}

TEST_F(AnsiTest, BrokenSequencesAreWrittenLiterally) {
  struct Case {
    const char* name;
    std::string seq;
    std::string shown;
  } cases[] = {
      {"ESC X", Esc("X"), "\x1BX"},
      {"two separators in a row", Esc("[1;;2m"), "\x1B[1;;"},
      {"sixth parameter (ten pending bytes kept)", Esc("[1;2;3;4;5;6m"), "\x1B[1;2;3;4;6m"},
      {"unknown command", Esc("[5Z"), "\x1B[5Z"},
  };
  for (const auto& c : cases) {
    FreshConsole();
    Con().SetLocal(true);
    screen_.Clear(0x07);
    screen_.SetCursor(0, 0);
    Con().LocalStr(c.seq);
    // Just the start of the row is compared; what follows a broken sequence, such as 2m, is left
    // open.
    EXPECT_EQ(screen_.RowText(0).substr(0, c.shown.size()), c.shown) << c.name;
  }
}

TEST_F(AnsiTest, TeletypeControlsWrapAndScroll) {
  // Line feed keeps the column and carriage return sets it to 0. Backspace moves onto the d, which
  // X then replaces.
  Con().LocalStr("ab\n\rcd\bX");
  EXPECT_EQ(screen_.RowText(0), "ab");
  EXPECT_EQ(screen_.RowText(1), "cX");
  screen_.Clear(0x07);
  screen_.SetCursor(24, 78);
  Con().LocalStr("123");  // wraps past the last column of the last row
  // 1 and 2 fill columns 78 and 79; the wrap scrolls the screen, so they move up to row 23 and 3
  // starts row 24.
  EXPECT_EQ(screen_.RowText(23), std::string(78, ' ') + "12");
  EXPECT_EQ(screen_.RowText(24), "3");
  Con().LocalStr("\a");
  EXPECT_EQ(screen_.tones, 1);
  EXPECT_EQ(screen_.RowText(24), "3");
}

}  // namespace
}  // namespace rbtest
