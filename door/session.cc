#include "door/session.h"

#include <cstdio>
#include <string>

#include "door/bbs/activity_log.h"
#include "door/console/console.h"
#include "door/console/colours.h"
#include "door/screenfile.h"
#include "door/shutdown.h"
#include "door/upgrade.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr std::string_view kCallbackScreen = "CALLBACK";
constexpr std::size_t kLevelNameMax = 7;
constexpr uint32_t kSentTicks = 20;
constexpr uint8_t kLightGreyOnBlack = 0x07;

constexpr std::string_view kCallbackText[] = {
    "This is the final phase of  the call back  verification process.",
    "To verify that you have called, and to Upgrade your access Level",
    "please correctly answer the following question...",
    "",
};

std::string Cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n));
}

// " on mm/dd/yy at hh:mm", today's date and time.
std::string OnDateAt() {
  const plat::DateTime now = plat::Now();
  char text[32];
  std::snprintf(text, sizeof text, " on %02u/%02u/%02u at %02u:%02u", now.month, now.day,
                now.year % 100u, now.hour, now.minute);
  return text;
}

void LogResult(std::string_view what) {
  LogIndented(TheCaller().USERNAME + std::string(what) + OnDateAt());
}

void Greet() {
  ClearScreen();
  plat::Screen& scr = plat::TheScreen();
  scr.Clear(kLightGreyOnBlack);
  scr.SetCursor(0, 0);
  if (ScreenExists(kCallbackScreen)) {
    ShowScreen(kCallbackScreen);
    return;
  }
  SendAnsi(kCyan);
  for (std::string_view line : kCallbackText) SendLine(line);
}

// The password entry with its confirmation; ends with what was confirmed,
// or with what was typed when carrier dropped.
std::string AskPassword() {
  const bool colour = TheCaller().COLOR;
  for (;;) {
    SendLine("");
    SendAnsi(kCyan);
    SendStr("What is your Password ? ");
    SendAnsi(kYellow);
    if (colour) {
      SendStr("[" + std::string(20, ' ') + "]");
      CursorLeft(21);
    }
    const std::string typed = InputSecret();
    if (typed.empty() && Online()) continue;
    SendLine("");
    SendStr("You entered ");
    SendSecret(typed);
    SendStr(" are you sure ? ");
    if (YesNo() || !Online()) return typed;
  }
}

// The level screen when the sysop has one (the caller presses Enter after
// it), else the built-in lines.
void ShowLevel(const std::string& screen, const std::string_view (&builtIn)[3]) {
  if (ScreenExists(screen)) {
    ShowScreen(screen);
    InputLine();
    return;
  }
  for (std::string_view line : builtIn) SendLine(line);
}

// The upgrade first: the caller hears "validated" (and the log says so) only
// once it holds in every file; UpgradeUser ends the run itself otherwise.
void Upgrade() {
  UpgradeUser([] { LogResult(" Was validated"); });
}

[[noreturn]] void ValidatedAndHungUp(const std::string& screen) {
  Upgrade();
  const std::string_view text[3] = {
      "Thank you, you have been validated and your access level has",
      "increased. The BBS will now disconnect. Please call  back to",
      "use the Features that you now have access to.",
  };
  ShowLevel(screen, text);
  DrainOut(kSentTicks);
  HangUp();
  Shutdown();
}

[[noreturn]] void ValidatedAndKept(const std::string& screen) {
  Upgrade();
  const std::string last = "database and return to " + rb::TheConfig().BOARDNAME;
  const std::string_view text[3] = {
      "Thank you, you have been validated and you access level has",
      "increased. Please wait while I add your phone number to the",
      last,
  };
  ShowLevel(screen, text);
  DrainOut(kSentTicks);
  Shutdown();
}

[[noreturn]] void Failed() {
  LogResult(" failed validation");
  SendLine("Sorry, You have entered the wrong password. Please Call");
  SendLine("again and restart the Verification process.");
  DrainOut(kSentTicks);
  HangUp();
  Shutdown();
}

}  // namespace

bool YesNo() {
  if (TheCaller().COLOR) {
    SendStr("[ ]");
    CursorLeft(2);
  }
  if (!WaitInput()) return false;
  const std::string c = std::string(1, plat::AsciiUpper(InputChar()));
  SendChar(c[0]);
  return c == "Y";
}

std::string LevelScreenName(const rb::RBCFGREC& cfg, const CallerInfo& ci) {
  const bool ld = ci.IsLongDistance();
  if (cfg.BOARDTYPE == rb::BBSTYPE::WC3X) {
    if (ld) {
      return cfg.LDLEVEL.size() <= kLevelNameMax ? cfg.LDLEVEL + "D"
                                                 : Cut(cfg.LDLEVEL, kLevelNameMax);
    }
    return Cut(ci.NEWLEVSTR, kLevelNameMax);
  }
  return ld ? cfg.LDLEVEL + "D" : cfg.UPGRADELEVEL;
}

bool PasswordMatches(std::string_view typed, std::string_view stored) {
  return plat::AsciiUpper(typed) == plat::AsciiUpper(stored);
}

void CallbackSession() {
  const rb::RBCFGREC& cfg = rb::TheConfig();
  const CallerInfo& ci = TheCaller();
  Greet();
  const std::string typed = AskPassword();
  SendLine("");
  const bool right = PasswordMatches(typed, ci.PASSWORD);
  const std::string screen = LevelScreenName(cfg, ci);
  if (!right) Failed();
  if (cfg.DISCONNECT || ci.IsLongDistance() || ci.TOLL) ValidatedAndHungUp(screen);
  ValidatedAndKept(screen);
}

}  // namespace door
