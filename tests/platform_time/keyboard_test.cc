// Key codes: bytes, ALT keys, escape sequences, ncurses keys, the decoder.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// The high byte is the key's scan code and the low byte the character: 'a' and 'A' share scan code
// 0x1E. Control characters keep the scan code of their letter, so 0x1A gives 0x2C1A beside 0x2C7A
// for 'z'. Bytes from 0x80 up have no key of their own and get scan code 0.
TEST(KeyCodes, BytesGiveTheirBiosCodes) {
  struct Case {
    uint8_t byte;
    uint16_t code;
  } cases[] = {
      {'a', 0x1E61}, {'A', 0x1E41}, {'q', 0x1071}, {'p', 0x1970}, {'l', 0x266C}, {'z', 0x2C7A},
      {'m', 0x326D}, {'1', 0x0231}, {'!', 0x0221}, {'0', 0x0B30}, {')', 0x0B29}, {'-', 0x0C2D},
      {'=', 0x0D3D}, {'[', 0x1A5B}, {'}', 0x1B7D}, {';', 0x273B}, {'"', 0x2822}, {'`', 0x2960},
      {'\\', 0x2B5C}, {'|', 0x2B7C}, {',', 0x332C}, {'.', 0x342E}, {'/', 0x352F}, {'?', 0x353F},
      {' ', 0x3920}, {'\r', key::kEnter}, {'\n', key::kCtrlEnter}, {0x08, key::kBackspace},
      {0x7F, key::kBackspace}, {'\t', key::kTab}, {0x1B, key::kEsc}, {0x01, 0x1E01},
      {0x1A, 0x2C1A}, {0x03, 0x2E03}, {0x82, 0x0082}, {0xFE, 0x00FE},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFromByte(c.byte), c.code) << std::hex << int{c.byte};
}

// These keys have no character, so the low byte is 0. Letters work in either case. The digits run
// from 0x78 for '1', with '0' last at 0x78 + 9 = 0x81; F1 to F10 run from 0x3B to 0x44. A
// character without an ALT code gives 0.
TEST(KeyCodes, AltAndFunctionKeys) {
  EXPECT_EQ(key::Alt('a'), 0x1E00);  // RBUSER's add
  EXPECT_EQ(key::Alt('D'), 0x2000);  // and delete
  EXPECT_EQ(key::Alt('x'), 0x2D00);
  EXPECT_EQ(key::Alt('1'), 0x7800);
  EXPECT_EQ(key::Alt('0'), 0x8100);
  EXPECT_EQ(key::Alt('?'), 0);
  EXPECT_EQ(key::F(1), 0x3B00);
  EXPECT_EQ(key::F(10), 0x4400);
}

// The sequences are passed without their leading ESC. An unknown, unfinished or empty one gives 0:
// "[27;5;13" lacks only its final '~' and is still no key.
TEST(KeyCodes, EscapeSequences) {
  struct Case {
    const char* seq;
    uint16_t code;
  } cases[] = {
      {"[A", key::kUp},    {"OB", key::kDown},   {"[C", key::kRight},      {"[D", key::kLeft},
      {"[H", key::kHome},  {"[4~", key::kEnd},   {"[5~", key::kPgUp},      {"[6~", key::kPgDn},
      {"[2~", key::kIns},  {"[3~", key::kDel},   {"OP", key::F(1)},        {"[15~", key::F(5)},
      {"[21~", key::F(10)}, {"[[A", key::F(1)},  {"[13;5u", key::kCtrlEnter}, {"[9~", 0},
      {"[27;5;13~", key::kCtrlEnter}, {"[27;5;13", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFromEscape(c.seq), c.code) << c.seq;
}

// 0x5400 is the BIOS code of Shift-F1, which F13 stands for here. Events that are not keystrokes,
// such as a resize or the mouse, give 0.
TEST(KeyCodes, CursesKeys) {
  struct Case {
    int k;
    uint16_t code;
  } cases[] = {
      {KEY_UP, key::kUp},       {KEY_LEFT, key::kLeft},   {KEY_PPAGE, key::kPgUp},
      {KEY_NPAGE, key::kPgDn},  {KEY_HOME, key::kHome},   {KEY_END, key::kEnd},
      {KEY_IC, key::kIns},      {KEY_DC, key::kDel},      {KEY_F(1), key::F(1)},
      {KEY_F(10), key::F(10)},  {KEY_F(13), 0x5400},      {KEY_BACKSPACE, key::kBackspace},
      {KEY_ENTER, key::kEnter}, {KEY_RESIZE, 0},          {KEY_MOUSE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyFromCurses(c.k), c.code) << c.k;
}

std::vector<uint16_t> Decode(std::string_view bytes, bool lfIsEnter = true) {
  KeyDecoder d(lfIsEnter);
  d.Feed(bytes);
  // Releases whatever is still held as the start of a sequence. Without it the ESC at the end of
  // "x\x1b" would stay in the decoder and never come out as a key.
  d.Finish();
  std::vector<uint16_t> keys;
  while (!d.Empty()) keys.push_back(d.Pop());
  return keys;
}

using Keys = std::vector<uint16_t>;

TEST(KeyDecoderTest, Streams) {
  struct Case {
    const char* name;
    // Literals such as "\x1b" "a" are split on purpose: a hex escape takes all the hex digits that
    // follow, so a joined 'a' or 'D' would become part of the number.
    std::string_view bytes;
    // When true, LF is Enter and a CR LF pair counts once, so "\r\n" gives one key but "\r\r" two.
    // When false, LF is Ctrl-Enter and the same "\r\n" gives two different keys.
    bool lfIsEnter;
    Keys keys;
  } cases[] = {
      {"CR, LF and CR LF are each one Enter", "a\rb\nc\r\nd\r\r", true,
       {0x1E61, key::kEnter, 0x3062, key::kEnter, 0x2E63, key::kEnter, 0x2064, key::kEnter,
        key::kEnter}},
      {"terminal LF is Ctrl-Enter", "\r\n", false, {key::kEnter, key::kCtrlEnter}},
      {"cursor keys", "\x1b[A\x1bOD", true, {key::kUp, key::kLeft}},
      {"ESC letter is ALT", "\x1b" "a\x1b" "D", true, {key::Alt('a'), key::Alt('d')}},
      {"ESC alone at the end", "x\x1b", true, {0x2D78, key::kEsc}},
      {"ESC ESC", "\x1b\x1b", true, {key::kEsc, key::kEsc}},
      {"ESC then Enter", "\x1b\r", true, {key::kEsc, key::kEnter}},
      {"unknown sequence dropped", "\x1b[99~x", true, {0x2D78}},
      {"Linux console F-key", "\x1b[[B", true, {key::F(2)}},
      {"Ctrl-Enter in a stream", "\x1b[13;5u", true, {key::kCtrlEnter}},
      {"RBUSER's keys from a terminal: ALT-A, ALT-D, F1, Ctrl-J and both Ctrl-Enter forms",
       "\x1b" "a\x1b" "d\x1bOP\n\x1b[13;5u\x1b[27;5;13~", false,
       {key::Alt('a'), key::Alt('d'), key::F(1), key::kCtrlEnter, key::kCtrlEnter, key::kCtrlEnter}},
      {"UTF-8 letter", "\xC3\xA9", true, {0x0082}},
      {"UTF-8 box line", "\xE2\x94\x82", true, {0x00B3}},
      {"UTF-8 CP437 lacks", "\xE2\x82\xAC", true, {}},
      {"broken UTF-8 is CP437", "\xC3(", true, {0x00C3, 0x0A28}},
      {"partial sequence at the end", "\x1b[", true, {key::kEsc, 0x1A5B}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, c.lfIsEnter), c.keys) << c.name;
}

TEST(KeyDecoderTest, SequencesSplitAcrossReadsAreHeld) {
  KeyDecoder d(true);
  d.Feed("\x1b");
  // An ESC may be the Esc key or the start of a sequence, so nothing is given out until more input
  // decides.
  EXPECT_TRUE(d.Empty());
  d.Feed("[");
  d.Feed("5~");
  EXPECT_EQ(d.Pop(), key::kPgUp);
  d.Feed("\x1b");
  // The held ESC must come out first, so that keys keep the order in which they were typed.
  d.Push(key::kDown);  // a key decoded elsewhere ends what was held
  EXPECT_EQ(d.Pop(), key::kEsc);
  EXPECT_EQ(d.Pop(), key::kDown);
  // Pop on an empty decoder returns 0, which is no key's code.
  EXPECT_EQ(d.Pop(), 0);
}

TEST(KeyDecoderTest, OverlongSequencesAreDroppedWhole) {
  // The 40 digits are more than the decoder accepts in one sequence. It must still skip up to the
  // closing '~'; if it stopped earlier, the remaining digits would appear as typed keys before the
  // 'z'.
  const std::string noise = "\x1b[" + std::string(40, '1') + "~z";
  EXPECT_EQ(Decode(noise), Keys{0x2C7A});
}

}  // namespace
}  // namespace rbtest
