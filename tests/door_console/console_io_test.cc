// Console output and input against a scripted caller and the local keyboard.
#include <gtest/gtest.h>

#include <string>

#include "tests/door_console/console_fixture.h"

namespace rbtest {
namespace {


TEST_F(ConsoleTest, OutputGoesToTheCallerThenTheLocalScreen) {
  ScriptedLine& r = Remote();
  Con().SendLine("Hello");
  Con().SendRemote("only there");
  Con().ClearScreen();
  Con().CursorLeft(13);
  EXPECT_EQ(r.sent, "Hello\n\ronly there\x1B[2J\x1B[H\x1B[13D");
  Con().SendStr("x");
  EXPECT_EQ(Local(), "x");  // cleared by ESC [2J, the remote-only text never shown
  Con().Beep();
  EXPECT_EQ(r.sent.back(), '\a');
  EXPECT_EQ(screen_.tones, 0) << "a remote beep is not sounded locally";
}

TEST_F(ConsoleTest, LocalModeNeverTouchesTheLine) {
  ScriptedLine& r = Remote();
  r.Type("abc\r");
  Con().SetLocal(true);
  Con().SendLine("Local only");
  Con().SendRemote("nothing");
  Con().Beep();
  Con().HangUp();
  EXPECT_EQ(r.sent, "");
  EXPECT_EQ(r.dtrDrops, 0);
  EXPECT_EQ(screen_.RowText(0), "Local only");
  EXPECT_EQ(screen_.tones, 1);
  // The caller's four typed bytes are still waiting, yet local mode does not count them.
  EXPECT_FALSE(Con().InputReady()) << "only the keyboard counts";
  // Local mode counts as online although there is no carrier, so the two answers are not
  // interchangeable.
  EXPECT_TRUE(Con().Online());
  EXPECT_FALSE(Con().Carrier());
  Con().CloseCom();
  EXPECT_FALSE(r.closed);
}

TEST_F(ConsoleTest, FullTransmitBufferWaitEndsWhenCarrierDrops) {
  ScriptedLine& r = Remote();
  r.room = 2;
  r.dropWhenFull = true;  // the caller hangs up while the door waits for room
  // PutChar takes a and b; the attempt at c finds no room and drops the carrier, which has to
  // release the wait.
  Con().SendStr("abcd");  // must not hang
  EXPECT_EQ(r.sent, "ab");
  EXPECT_EQ(screen_.RowText(0), "abcd") << "the sysop still sees everything";
}

// Without carrier the modem is in command state: none of the door's text
// may reach it, whichever way it is sent; the sysop still sees it all.
TEST_F(ConsoleTest, NothingGoesToALineWithoutCarrier) {
  ScriptedLine& r = Remote();
  r.carrier = false;
  Con().SendLine("type ATA");
  Con().SendRemote("ATD5551234\r");
  Con().SendSecret("secret");
  Con().ClearScreen();
  Con().CursorLeft(3);
  Con().SendStr("ATH");
  Con().Beep();
  EXPECT_EQ(r.sent, "");
  // ClearScreen wiped the earlier local text, so ATH stands alone at the start of row 0.
  EXPECT_EQ(screen_.RowText(0), "ATH");
  r.carrier = true;  // a call again: the text goes out once more
  Con().SendStr("hello");
  EXPECT_EQ(r.sent, "hello");
}

TEST_F(ConsoleTest, FullTransmitBufferWaitEndsUnderTheInactivityLimit) {
  struct Inactive {};
  ScriptedLine& r = Remote();
  r.room = 2;  // carrier stays up, the line never takes more
  Con().SetInactivityLimit(60);
  // The handler throws to get the test out: with the carrier up and the room stuck at 0, nothing
  // else would end the wait.
  Con().SetInactivityHandler([] { throw Inactive{}; });
  const uint64_t before = clock_.ElapsedMs();
  EXPECT_THROW(Con().SendStr("abcd"), Inactive);
  const uint64_t waited = clock_.ElapsedMs() - before;
  EXPECT_GE(waited, 59'000u);
  EXPECT_LE(waited, 61'000u);
  EXPECT_EQ(r.sent, "ab");
}

TEST_F(ConsoleTest, InputCharPrefersTheCallerWhenBothWait) {
  ScriptedLine& r = Remote();
  r.Type("R");
  screen_.PushText("L");
  EXPECT_TRUE(Con().InputReady());
  // One call takes a key from each side and returns the caller's; the local L is lost, so the next
  // call finds nothing and returns 0.
  EXPECT_EQ(Con().InputChar(), 'R');
  EXPECT_FALSE(Con().InputReady()) << "the local key was consumed too";
  EXPECT_EQ(Con().InputChar(), 0);
}

TEST_F(ConsoleTest, FlushInputEmptiesBothSides) {
  ScriptedLine& r = Remote();
  r.Type("abc");
  screen_.PushText("xyz");
  Con().FlushInput();
  EXPECT_FALSE(Con().InputReady());
}

struct LineCase {
  const char* name;
  std::string typed;
  std::string result;
  std::string echoed;  // what the caller got back, including the final LF CR
};

TEST_F(ConsoleTest, LineInput) {
  // In the backspace case the first \b has nothing to erase and is not echoed, the second rubs out
  // b with \b \b, and Enter ends the line with X unread. Blanks are echoed as typed; just the
  // result loses one. 0x7F is kept like a printable character.
  const LineCase cases[] = {
      {"plain", "hello\r", "hello", "hello\n\r"},
      {"one leading blank removed", " hi\r", "hi", " hi\n\r"},
      {"only one leading blank", "  hi\r", " hi", "  hi\n\r"},
      {"backspace with nothing typed sends nothing", "\bab\b\rX", "a", "ab\b \b\n\r"},
      {"control characters ignored", "a\x01\x1B\tb\x7F\r", "ab\x7F", "ab\x7F\n\r"},
      {"comma kept", "a,b\r", "a,b", "a,b\n\r"},
  };
  for (const auto& c : cases) {
    // Each case needs a new line and queue: the X left over from one case would otherwise open the
    // next.
    FreshConsole();
    ScriptedLine& r = Remote();
    r.Type(c.typed);
    EXPECT_EQ(Con().InputLine(), c.result) << c.name;
    EXPECT_EQ(r.sent, c.echoed) << c.name;
  }
}

TEST_F(ConsoleTest, LineInputHoldsAtMost255Characters) {
  ScriptedLine& r = Remote();
  // The last 45 characters are dropped without an echo, but Enter still ends the line.
  r.Type(std::string(300, 'x') + "\r");
  EXPECT_EQ(Con().InputLine(), std::string(255, 'x'));
  EXPECT_EQ(r.sent, std::string(255, 'x') + "\n\r") << "no echo past the end";
}

TEST_F(ConsoleTest, LineInputFromTheKeyboardInLocalMode) {
  Con().SetLocal(true);
  screen_.PushText("sysop\r");
  EXPECT_EQ(Con().InputLine(), "sysop");
}

TEST_F(ConsoleTest, LineInputEndsWhenCarrierDrops) {
  ScriptedLine& r = Remote();
  r.Type("half");
  r.dropWhenDrained = true;
  // Carrier falls at the first poll after the f, and what was typed so far is returned rather than
  // thrown away.
  EXPECT_EQ(Con().InputLine(), "half");
  EXPECT_EQ(Con().InputLine(), "") << "no carrier: returns at once";
}

TEST_F(ConsoleTest, InactivityLimitEndsAWait) {
  struct Inactive {};
  Remote();
  Con().SetInactivityLimit(60);
  Con().SetInactivityHandler([] { throw Inactive{}; });
  const uint64_t before = clock_.ElapsedMs();
  EXPECT_THROW(Con().InputLine(), Inactive);
  const uint64_t waited = clock_.ElapsedMs() - before;
  EXPECT_GE(waited, 59'000u);
  EXPECT_LE(waited, 61'000u);
}

TEST_F(ConsoleTest, NoInactivityLimitByDefault) {
  ScriptedLine& r = Remote();
  bool called = false;
  Con().SetInactivityHandler([&] { called = true; });
  r.Type("ok\r");
  clock_.Advance(3'600'000);
  EXPECT_EQ(Con().InputLine(), "ok");
  EXPECT_FALSE(called);
}

struct MaskCase {
  const char* name;
  std::string mask;
  std::string typed;
  std::string result;
};

TEST_F(ConsoleTest, MaskedInput) {
  // Literals are drawn but not returned. For 9134, backspace, backspace, 5, the first backspace
  // removes 4 and the second steps back over the ) to remove 3, leaving 915. A full mask ends by
  // itself, as the ten digits show; a shorter entry needs Enter. An empty mask, or one with an
  // unknown character, gives an empty result even with keys waiting.
  const MaskCase cases[] = {
      {"ten digits", "(999)999-9999", "9135551234", "9135551234"},
      {"letters refused", "(999)999-9999", "9a1b3c5551234", "9135551234"},
      {"three digits and Enter", "(999)999-9999", "913\r", "913"},
      {"backspace over a literal", "(999)999-9999", "9134\b\b5\r", "915"},
      {"backspace at the start does nothing", "(999)999-9999", "\b\b913\r", "913"},
      {"upper-casing picture", "!!!", "abc", "ABC"},
      {"letters only, upper-cased", "AAA", "a1bc", "ABC"},
      {"yes or no", "Y", "xn", "N"},
      {"lower-casing letters", "lll", "A-Bc", "abc"},
      {"anything", "XX", " ~", " ~"},
      {"empty mask", "", "123", ""},
      {"invalid mask character", "99Z", "123", ""},
  };
  for (const auto& c : cases) {
    FreshConsole();
    Remote().Type(c.typed);
    EXPECT_EQ(Con().InputMask(c.mask), c.result) << c.name;
  }
}

TEST_F(ConsoleTest, MaskIsDrawnAndTheCursorSentBack) {
  ScriptedLine& r = Remote();
  r.Type("9135551234");
  Con().InputMask("(999)999-9999");
  // The drawn mask is 13 characters, ESC [13D is 5 more, and the 19th is the opening literal, sent
  // again to step over it to the first digit.
  EXPECT_EQ(r.sent.substr(0, 19), "(   )   -    \x1B[13D(");
  EXPECT_EQ(screen_.RowText(0), "(913)555-1234");
}

TEST_F(ConsoleTest, RefusedMaskCharacterBeeps) {
  ScriptedLine& r = Remote();
  r.Type("x1\r");
  EXPECT_EQ(Con().InputMask("99"), "1");
  // The x is refused with a beep and takes no place in the mask, so 1 fills the first position.
  EXPECT_NE(r.sent.find('\a'), std::string::npos);
}

TEST_F(ConsoleTest, MaskedInputEndsWhenCarrierDrops) {
  ScriptedLine& r = Remote();
  r.Type("91");
  r.dropWhenDrained = true;
  EXPECT_EQ(Con().InputMask("(999)999-9999"), "91");
}

TEST_F(ConsoleTest, HangupDropsDtrForASecond) {
  ScriptedLine& r = Remote();
  const uint64_t before = clock_.ElapsedMs();
  Con().HangUp();
  EXPECT_EQ(r.dtrDrops, 1);
  EXPECT_EQ(clock_.ElapsedMs() - before, 1000u);
}

TEST_F(ConsoleTest, FrameWithTitleAndShadow) {
  // DrawFrame counts columns and rows from 1, the screen from 0: column 15, row 4 is read back at
  // 14 and 3.
  door::DrawFrame(15, 4, 65, 15, " Calling ", 0x1E);
  const std::string top = screen_.RowText(3);
  EXPECT_EQ(top.substr(14, 1), "\xDA");
  EXPECT_EQ(top.substr(64, 1), "\xBF");
  const std::string title = "\xB4 Calling \xC3";
  const std::size_t at = top.find(title);
  ASSERT_NE(at, std::string::npos);
  // The inner width is 65 - 15 - 1 = 49 and the title with its two end pieces is 11, so it starts
  // at 15 + 19 = 34.
  EXPECT_EQ(at, 15u + (49 - title.size()) / 2);
  EXPECT_EQ(screen_.At(3, 14).attr, 0x1E);
  const std::string inside = screen_.RowText(4);
  // The shadow lies two columns to the right and one row down: columns 65 and 66 beside the frame,
  // and 51 cells from column 16 below it.
  EXPECT_EQ(inside, std::string(14, ' ') + "\xB3" + std::string(49, ' ') + "\xB3\xB0\xB0");
  EXPECT_EQ(screen_.At(4, 65).attr, 0x08);
  EXPECT_EQ(screen_.RowText(14), std::string(14, ' ') + "\xC0" + std::string(49, '\xC4') +
                                     "\xD9\xB0\xB0");
  EXPECT_EQ(screen_.RowText(15), std::string(16, ' ') + std::string(51, '\xB0'));
  door::DrawFrame(70, 20, 90, 30, "", 0x1E);  // off the screen's edge: clipped, no crash
}

}  // namespace
}  // namespace rbtest
