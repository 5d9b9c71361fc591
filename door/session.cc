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
  CLEARSCREEN();
  plat::Screen& scr = plat::TheScreen();
  scr.Clear(kLightGreyOnBlack);
  scr.SetCursor(0, 0);
  if (SCREENEXISTS(kCallbackScreen)) {
    SHOWSCREEN(kCallbackScreen);
    return;
  }
  SENDANSI(kCyan);
  for (std::string_view line : kCallbackText) SENDLINE(line);
}

// The password entry with its confirmation; ends with what was confirmed,
// or with what was typed when carrier dropped.
std::string AskPassword() {
  const bool colour = TheCaller().COLOR;
  for (;;) {
    SENDLINE("");
    SENDANSI(kCyan);
    SENDSTR("What is your Password ? ");
    SENDANSI(kYellow);
    if (colour) {
      SENDSTR("[" + std::string(20, ' ') + "]");
      CURSORLEFT(21);
    }
    const std::string typed = INPUTSECRET();
    if (typed.empty() && ONLINE()) continue;
    SENDLINE("");
    SENDSTR("You entered ");
    SENDSECRET(typed);
    SENDSTR(" are you sure ? ");
    if (YESNO() || !ONLINE()) return typed;
  }
}

// The level screen when the sysop has one (the caller presses Enter after
// it), else the built-in lines.
void ShowLevel(const std::string& screen, const std::string_view (&builtIn)[3]) {
  if (SCREENEXISTS(screen)) {
    SHOWSCREEN(screen);
    INPUTLINE();
    return;
  }
  for (std::string_view line : builtIn) SENDLINE(line);
}

// The upgrade first: the caller hears "validated" (and the log says so) only
// once it holds in every file; UPGRADEUSER ends the run itself otherwise.
void Upgrade() {
  UPGRADEUSER([] { LogResult(" Was validated"); });
}

[[noreturn]] void ValidatedAndHungUp(const std::string& screen) {
  Upgrade();
  const std::string_view text[3] = {
      "Thank you, you have been validated and your access level has",
      "increased. The BBS will now disconnect. Please call  back to",
      "use the Features that you now have access to.",
  };
  ShowLevel(screen, text);
  WAITSENT(kSentTicks);
  HANGUP();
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
  WAITSENT(kSentTicks);
  Shutdown();
}

[[noreturn]] void Failed() {
  LogResult(" failed validation");
  SENDLINE("Sorry, You have entered the wrong password. Please Call");
  SENDLINE("again and restart the Verification process.");
  WAITSENT(kSentTicks);
  HANGUP();
  Shutdown();
}

}  // namespace

bool YESNO() {
  if (TheCaller().COLOR) {
    SENDSTR("[ ]");
    CURSORLEFT(2);
  }
  if (!WAITINPUT()) return false;
  const std::string c = std::string(1, plat::AsciiUpper(INPUTCHAR()));
  SENDCHAR(c[0]);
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

void CALLBACKSESSION() {
  const rb::RBCFGREC& cfg = rb::TheConfig();
  const CallerInfo& ci = TheCaller();
  Greet();
  const std::string typed = AskPassword();
  SENDLINE("");
  const bool right = PasswordMatches(typed, ci.PASSWORD);
  const std::string screen = LevelScreenName(cfg, ci);
  if (!right) Failed();
  if (cfg.DISCONNECT || ci.IsLongDistance() || ci.TOLL) ValidatedAndHungUp(screen);
  ValidatedAndKept(screen);
}

}  // namespace door
