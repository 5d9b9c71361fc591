// The title box: what the caller is sent, and the wait of up to 5 seconds.
#include <gtest/gtest.h>

#include "door/main_flow.h"
#include "tests/door_console/console_fixture.h"
#include "tests/support/terminal_render.h"

namespace rbtest {
namespace {

const std::string kReset = "\x1B[0;40m";
// The 17 blanks are sent under the black background and blue is switched on after them, so the box
// starts at column 17 with no blue margin.
const std::string kBox = kReset + std::string(17, ' ') + "\x1B[1;37;44m";

TEST_F(ConsoleTest, TitleBoxIsSentAsDrawn) {
  ScriptedLine& r = Remote();
  door::ShowTitle(Con());
  const std::string border(42, '\xCD');
  const std::string expected =
      kReset + "\x1B[2J\x1B[H" + std::string("\n\r\n\r\n\r\n\r\n\r") +
      kBox + "\xD5" + border + "\xB8\n\r" +
      kBox + "\xB3        Ringback Professional v1.0        \xB3\n\r" +
      kBox + "\xB3" + std::string(42, ' ') + "\xB3\n\r" +
      kBox + "\xD4" + border + "\xBE\n\r" + kReset;
  EXPECT_EQ(r.sent, expected);
  EXPECT_EQ(screen_.At(6, 17).attr, 0x1F) << "bright white on blue locally";
  EXPECT_EQ(screen_.RowText(6).substr(17, 1), "\xB3");
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// What a caller on a VT100-like terminal sees, rendered by an independent
// terminal emulator: the box at the top of the screen, whole, however low
// the cursor was when the door began, and nothing that was there before.
TEST_F(ConsoleTest, TitleBoxIsAtTheTopOfTheCallersTerminal) {
  const std::string missing = rbtest::TerminalRendererMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  ScriptedLine& r = Remote();
  door::ShowTitle(Con());
  std::string before;
  for (int i = 1; i <= 23; ++i) before += "earlier line " + std::to_string(i) + "\r\n";
  const rbtest::RenderedScreen seen = rbtest::RenderTerminal(before + r.sent, 25, 80);
  std::vector<std::string> expected(25);
  const std::string indent(17, ' ');
  expected[5] = indent + "╒" + Times(42, "═") + "╕";
  expected[6] = indent + "│        Ringback Professional v1.0        │";
  expected[7] = indent + "│" + std::string(42, ' ') + "│";
  expected[8] = indent + "╘" + Times(42, "═") + "╛";
  EXPECT_EQ(seen.rows, expected);
  EXPECT_EQ(seen.cursorRow, 9);
  EXPECT_EQ(seen.cursorCol, 0);
}

TEST_F(ConsoleTest, TitleBoxWaitsFiveSecondsWithoutAKey) {
  Remote();
  const uint64_t before = clock_.ElapsedMs();
  door::ShowTitle(Con());
  const uint64_t waited = clock_.ElapsedMs() - before;
  EXPECT_GE(waited, 4900u);
  EXPECT_LE(waited, 5100u);
}

TEST_F(ConsoleTest, TitleBoxEndsAtAKeyAndDiscardsInput) {
  ScriptedLine& r = Remote();
  r.Type("xyz");
  screen_.PushText("abc");
  const uint64_t before = clock_.ElapsedMs();
  door::ShowTitle(Con());
  EXPECT_LT(clock_.ElapsedMs() - before, 100u);
  EXPECT_FALSE(Con().InputReady()) << "typed-ahead keys are discarded on both sides";
}

}  // namespace
}  // namespace rbtest
