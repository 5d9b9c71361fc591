#include "door/intro.h"


#include "door/bbs/activity_log.h"
#include "door/caller_info.h"
#include "door/console/colours.h"
#include "door/run.h"
#include "door/screenfile.h"
#include "door/shutdown.h"

namespace door {
namespace {

constexpr std::string_view kHelloScreen = "RBHELLO";

// The built-in explanation when the sysop has no RBHELLO screen.
constexpr std::string_view kHelloText[] = {
    "To complete  the  verification  process, The  BBS  will drop the",
    "connection  between  your modem  and the BBS. When  this happens",
    "you will  see \"NO CARRIER\"  on your  screen. This means that the",
    "modem  connection has been dropped. The BBS will wait 10 seconds",
    "and place a call to  your  modem. Your modem must be prepared to",
    "answer the phone when  it rings. To do this, type \"ATA\" and wait",
    "until your phone rings. \"ATA\" instructs your modem to answer the",
    "phone and establish a  connection to the remote modem. When your",
    "phone rings,  press enter. This  will send  the \"ATA\" command to",
    "your modem, and your  modem  will  answer  the  phone.  After  a",
    "successful connection,  the BBS will ask you for  your password.",
    "After you have entered your  proper password, your  access level",
    "will be raised to the level established by your SYSOP.",
};


[[noreturn]] void QuitBackToBbs(Run& run) {
  LogIndented(run.log, "Caller chose to quit back to the BBS, exiting.");
  Shutdown(run);
}

void Cut(std::string* s, std::size_t n) {
  if (s->size() > n) s->resize(n);
}

}  // namespace

std::string IntroDialogue(Run& run, const CallerInfo& ci) {
  Console& con = run.console;
  con.ClearScreen();
  con.SendAnsi(kCyan);
  if (ScreenExists(run, kHelloScreen)) {
    ShowScreen(run, kHelloScreen);
  } else {
    for (std::string_view line : kHelloText) con.SendLine(line);
    for (int i = 0; i < 3; ++i) con.SendLine("");
  }
  con.SendStr("The BBS will call you back at ");
  con.SendAnsi(kYellow);
  con.SendLine(ci.PHONENUM);
  con.SendLine("");
  con.SendAnsi(kCyan);
  con.SendLine("Is this the phone number that you are calling with ?");
  con.SendLine("");
  char answer = AnswerPrompt(con);
  con.SendLine("");
  std::string number = ci.PHONENUM;
  Cut(&number, kMaxPhone);
  if (answer == 'N') {
    do {
      con.SendLine("");
      con.SendAnsi(kCyan);
      con.SendStr("Please enter your phone number : ");
      con.SendAnsi(kYellow);
      number = FormatPhone(con.InputMask(kPhoneMask));
      Cut(&number, kMaxPhone);
      con.SendLine("");
      con.SendAnsi(kCyan);
      con.SendStr("You entered ");
      con.SendAnsi(kYellow);
      con.SendStr(number);
      con.SendAnsi(kCyan);
      con.SendLine(" Are you sure ? ");
      answer = AnswerPrompt(con);
      if (answer == 'Q') QuitBackToBbs(run);
    } while (answer != 'Y' && con.Online());
    con.SendLine("");
  }
  if (answer == 'Q') QuitBackToBbs(run);
  return number;
}

}  // namespace door
