// The answer prompt and the phone number formatting of the intro dialogue.
#include <gtest/gtest.h>

#include "door/intro.h"
#include "tests/door_console/console_fixture.h"

namespace rbtest {
namespace {

TEST(FormatPhone, DashesBeforeTheFourthAndEighthCharacters) {
  // The results are as if the dashes went in one after the other: 9135551 becomes 913-5551, then
  // 913-555-1. Past the end of a short number a dash is appended, so 913 gets both at its end.
  const std::pair<const char*, const char*> cases[] = {
      {"9135551234", "913-555-1234"},
      {"913", "913--"},
      {"91355", "913-55-"},
      {"", "--"},
      {"9135551", "913-555-1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(door::FormatPhone(in), out) << in;
}

// Plain text of what the caller was sent, colour sequences removed.
std::string Plain(const std::string& sent) {
  std::string out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Suits sequences that end in m; another kind would swallow the text up to the next m.
    if (sent[i] == '\x1B') {
      while (i < sent.size() && sent[i] != 'm') ++i;
      // Here i is on the closing m, and the loop's own step passes it.
      continue;
    }
    out.push_back(sent[i]);
  }
  return out;
}

TEST_F(ConsoleTest, AnswerPromptTakesYNQInEitherCase) {
  ScriptedLine& r = Remote();
  r.Type("xq");
  EXPECT_EQ(door::AnswerPrompt(Con()), 'Q');
  // The refused X is echoed, then rubbed out with \b \b before Q is taken.
  EXPECT_EQ(Plain(r.sent), "[Y]es [N]o [Q]uit back to BBS : X\b \bQ");
  EXPECT_EQ(r.sent.substr(0, 11), "\x1B[1;31;40m[") << "brackets in red";
}

TEST_F(ConsoleTest, AnswerPromptIgnoresEnterAndStopsOnCarrierLoss) {
  ScriptedLine& r = Remote();
  r.Type("\r\rz");
  r.dropWhenDrained = true;
  EXPECT_EQ(door::AnswerPrompt(Con()), 'Z') << "the last character read";
  // The prompt itself is 32 characters; the two Enters left no echo after it.
  EXPECT_EQ(Plain(r.sent).substr(32), "Z\b \b");
}

TEST_F(ConsoleTest, AnswerPromptWithNothingTypedBeforeCarrierLoss) {
  ScriptedLine& r = Remote();
  r.carrier = false;
  EXPECT_EQ(door::AnswerPrompt(Con()), 0);
}

TEST_F(ConsoleTest, AnswerPromptFromTheLocalKeyboard) {
  Con().SetLocal(true);
  screen_.PushText("y");
  EXPECT_EQ(door::AnswerPrompt(Con()), 'Y');
  EXPECT_NE(screen_.RowText(0).find("uit back to BBS : Y"), std::string::npos);
}

}  // namespace
}  // namespace rbtest
