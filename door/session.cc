/*
 * Runs the last conversation with the caller: greeting, password question, then one of three
 * endings, none of which returns. CallbackSession compares the confirmed entry with the stored
 * password and picks the ending. Both successful endings upgrade the caller before they show the
 * level screen, and the failed one never reaches the upgrade. Each ending drains the output before
 * it hangs up or calls Shutdown, so the closing text goes out first.
 */
#include "door/session.h"

#include <cstdio>
#include <string>

#include "door/bbs/activity_log.h"
#include "door/console/colours.h"
#include "door/run.h"
#include "door/screenfile.h"
#include "door/shutdown.h"
#include "door/upgrade.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr std::string_view kCallbackScreen = "CALLBACK";
// One short of eight, which leaves room for the "D" that marks a long distance screen.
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
  // The text is 21 characters, as in " on 12/31/99 at 23:59", so it fits the buffer; the year
  // keeps its last two digits, 2007 giving "07".
  std::snprintf(text, sizeof text, " on %02u/%02u/%02u at %02u:%02u", now.month, now.day,
                now.year % 100u, now.hour, now.minute);
  return text;
}

// The text in what follows the user name directly and must bring its own leading space.
void LogResult(Run& run, const CallerInfo& ci, std::string_view what) {
  LogIndented(run.log, ci.USERNAME + std::string(what) + OnDateAt());
}

void Greet(Run& run) {
  Console& con = run.console;
  con.ClearScreen();
  plat::Screen& scr = plat::TheScreen();
  // The local screen is cleared separately, through the platform layer, and its cursor put at the
  // top left before any text appears.
  scr.Clear(kLightGreyOnBlack);
  scr.SetCursor(0, 0);
  if (ScreenExists(run, kCallbackScreen)) {
    ShowScreen(run, kCallbackScreen);
    return;
  }
  con.SendAnsi(kCyan);
  for (std::string_view line : kCallbackText) con.SendLine(line);
}

// The password entry with its confirmation; ends with what was confirmed,
// or with what was typed when carrier dropped.
std::string AskPassword(Console& con, bool colour) {
  for (;;) {
    con.SendLine("");
    con.SendAnsi(kCyan);
    con.SendStr("What is your Password ? ");
    con.SendAnsi(kYellow);
    if (colour) {
      con.SendStr("[" + std::string(20, ' ') + "]");
      // The field is 22 columns wide with its brackets; going back 21 puts the cursor on the first
      // blank after "[".
      con.CursorLeft(21);
    }
    const std::string typed = con.InputSecret();
    // An empty entry is asked for again only while the caller is on line; without the Online test
    // a dropped line would keep this loop going for good.
    if (typed.empty() && con.Online()) continue;
    con.SendLine("");
    con.SendStr("You entered ");
    con.SendSecret(typed);
    con.SendStr(" are you sure ? ");
    // A "no" starts over with a new entry. Lost carrier also makes YesNo false, so Online is asked
    // as well to leave the loop.
    if (YesNo(con, colour) || !con.Online()) return typed;
  }
}

// The level screen when the sysop has one (the caller presses Enter after
// it), else the built-in lines.
void ShowLevel(Run& run, const std::string& screen, const std::string_view (&builtIn)[3]) {
  if (ScreenExists(run, screen)) {
    ShowScreen(run, screen);
    run.console.InputLine();
    return;
  }
  for (std::string_view line : builtIn) run.console.SendLine(line);
}

// The upgrade first: the caller hears "validated" (and the log says so) only
// once it holds in every file; UpgradeUser ends the run itself otherwise.
void Upgrade(Run& run, const CallerInfo& ci) {
  UpgradeUser(run, ci, [&run, &ci] { LogResult(run, ci, " Was validated"); });
}

[[noreturn]] void ValidatedAndHungUp(Run& run, const CallerInfo& ci, const std::string& screen) {
  Console& con = run.console;
  Upgrade(run, ci);
  const std::string_view text[3] = {
      "Thank you, you have been validated and your access level has",
      "increased. The BBS will now disconnect. Please call  back to",
      "use the Features that you now have access to.",
  };
  ShowLevel(run, screen, text);
  // Drained before the hang-up, which would otherwise cut off the lines just sent.
  con.DrainOut(kSentTicks);
  con.HangUp();
  Shutdown(run);
}

[[noreturn]] void ValidatedAndKept(Run& run, const CallerInfo& ci, const std::string& screen) {
  Upgrade(run, ci);
  // Needs a name of its own: text holds only a view of it, and a temporary string would be gone
  // before ShowLevel reads the line.
  const std::string last = "database and return to " + run.cfg.BOARDNAME;
  const std::string_view text[3] = {
      "Thank you, you have been validated and you access level has",
      "increased. Please wait while I add your phone number to the",
      last,
  };
  ShowLevel(run, screen, text);
  run.console.DrainOut(kSentTicks);
  Shutdown(run);
}

[[noreturn]] void Failed(Run& run, const CallerInfo& ci) {
  Console& con = run.console;
  // Logged before anything is sent, so the failure is on record even if the caller drops during
  // the message.
  LogResult(run, ci, " failed validation");
  con.SendLine("Sorry, You have entered the wrong password. Please Call");
  con.SendLine("again and restart the Verification process.");
  con.DrainOut(kSentTicks);
  con.HangUp();
  Shutdown(run);
}

}  // namespace

bool YesNo(Console& con, bool colour) {
  if (colour) {
    con.SendStr("[ ]");
    // Back two columns from the end of "[ ]", onto the blank between the brackets.
    con.CursorLeft(2);
  }
  // Without input there is no key to read, and the answer counts as no.
  if (!con.WaitInput()) return false;
  const std::string c = std::string(1, plat::AsciiUpper(con.InputChar()));
  con.SendChar(c[0]);
  return c == "Y";
}

// On Wildcat! 3.x names are held to eight characters: LDLEVEL "LDUSER" gives "LDUSERD", while
// "VALIDATED" is cut to "VALIDAT" and gets no "D". Local callers there use NEWLEVSTR, which the
// level lookup in ScreenCaller has to fill first. Other boards use the configured names uncut.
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
  // Both sides are folded, so "Secret1" matches "SECRET1"; nothing is trimmed here, and a trailing
  // blank makes a difference.
  return plat::AsciiUpper(typed) == plat::AsciiUpper(stored);
}

void CallbackSession(Run& run, const CallerInfo& ci) {
  const rb::RBCFGREC& cfg = run.cfg;
  Greet(run);
  const std::string typed = AskPassword(run.console, ci.COLOR);
  run.console.SendLine("");
  const bool right = PasswordMatches(typed, ci.PASSWORD);
  const std::string screen = LevelScreenName(cfg, ci);
  // Failed does not return, so the lines below run only after a right password.
  if (!right) Failed(run, ci);
  // One of the three is enough to hang up: a local number marked TOLL is disconnected even with
  // DISCONNECT off.
  if (cfg.DISCONNECT || ci.IsLongDistance() || ci.TOLL) ValidatedAndHungUp(run, ci, screen);
  ValidatedAndKept(run, ci, screen);
}

}  // namespace door
