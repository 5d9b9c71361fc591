// The answer prompt and the phone number formatting of the intro dialogue.
#include <algorithm>

#include "door/console/console.h"
#include "door/console/colours.h"
#include "door/intro.h"
#include "platform/ascii.h"

namespace door {
namespace {

constexpr char kCr = '\r';
constexpr std::string_view kRubOut = "\b \b";

bool IsAnswer(char c) { return c == 'Y' || c == 'N' || c == 'Q'; }

}  // namespace

char AnswerPrompt(Console& con) {
  const struct { std::string_view colour, text; } parts[] = {
      {kRed, "["}, {kYellow, "Y"}, {kRed, "]"}, {kYellow, "es "},
      {kRed, "["}, {kYellow, "N"}, {kRed, "]"}, {kYellow, "o "},
      {kRed, "["}, {kYellow, "Q"}, {kRed, "]"}, {kYellow, "uit back to BBS : "},
  };
  for (const auto& p : parts) {
    con.SendAnsi(p.colour);
    con.SendStr(p.text);
  }
  char c = 0;
  for (;;) {
    const char got = plat::AsciiUpper(con.WaitChar());
    if (got != 0) {
      c = got;
      if (c != kCr) con.SendStr(std::string_view(&c, 1));
      if (c != kCr && !IsAnswer(c)) con.SendStr(kRubOut);
    }
    if (IsAnswer(c) || !con.Online()) return c;
  }
}

std::string FormatPhone(std::string_view digits) {
  std::string s(digits);
  s.insert(std::min<std::size_t>(3, s.size()), "-");
  s.insert(std::min<std::size_t>(7, s.size()), "-");
  return s;
}

}  // namespace door
