// The title box: what the caller is sent, and the wait of up to 5 seconds.
#include <gtest/gtest.h>

#include "door/main_flow.h"
#include "tests/door_console/console_fixture.h"

namespace door_test {
namespace {

const std::string kReset = "\x1B[0;40m";
// The 17 blanks are sent under the black background and blue is switched on after them, so the box
// starts at column 17 with no blue margin.
const std::string kBox = kReset + std::string(17, ' ') + "\x1B[1;37;44m";

// Five line ends after the clear put the top border on row 5 and the title on row 6. Both borders
// and the padded title are 42 characters wide between the side pieces.
TEST_F(ConsoleTest, TitleBoxIsSentAsDrawn) {
  ScriptedLine& r = Remote();
  door::SHOWTITLE();
  const std::string border(42, '\xCD');
  const std::string expected =
      kReset + "\x1B[2J" + std::string("\n\r\n\r\n\r\n\r\n\r") +
      kBox + "\xD5" + border + "\xB8\n\r" +
      kBox + "\xB3        Ringback Professional v1.0        \xB3\n\r" +
      kBox + "\xB3" + std::string(42, ' ') + "\xB3\n\r" +
      kBox + "\xD4" + border + "\xBE\n\r" + kReset;
  EXPECT_EQ(r.sent, expected);
  EXPECT_EQ(screen_.At(6, 17).attr, 0x1F) << "bright white on blue locally";
  EXPECT_EQ(screen_.RowText(6).substr(17, 1), "\xB3");
}

// Nobody types, so the wait runs its full length, with a tenth of a second allowed either way.
TEST_F(ConsoleTest, TitleBoxWaitsFiveSecondsWithoutAKey) {
  Remote();
  const uint64_t before = clock_.ElapsedMs();
  door::SHOWTITLE();
  const uint64_t waited = clock_.ElapsedMs() - before;
  EXPECT_GE(waited, 4900u);
  EXPECT_LE(waited, 5100u);
}

// One waiting key ends the wait at once; the others must not answer the next prompt.
TEST_F(ConsoleTest, TitleBoxEndsAtAKeyAndDiscardsInput) {
  ScriptedLine& r = Remote();
  r.Type("xyz");
  screen_.PushText("abc");
  const uint64_t before = clock_.ElapsedMs();
  door::SHOWTITLE();
  EXPECT_LT(clock_.ElapsedMs() - before, 100u);
  EXPECT_FALSE(door::INPUTREADY()) << "typed-ahead keys are discarded on both sides";
}

}  // namespace
}  // namespace door_test
