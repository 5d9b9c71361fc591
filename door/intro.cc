#include "door/intro.h"


#include "door/bbs/activity_log.h"
#include "door/caller_info.h"
#include "door/classify.h"
#include "door/console/console.h"
#include "door/console/colours.h"
#include "door/screen_rules.h"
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


[[noreturn]] void QuitBackToBbs() {
  LogIndented("Caller chose to quit back to the BBS, exiting.");
  Shutdown();
}

void Cut(std::string* s, std::size_t n) {
  if (s->size() > n) s->resize(n);
}

}  // namespace

void IntroDialogue() {
  CallerInfo& ci = TheCaller();
  ClearScreen();
  SendAnsi(kCyan);
  if (ScreenExists(kHelloScreen)) {
    ShowScreen(kHelloScreen);
  } else {
    for (std::string_view line : kHelloText) SendLine(line);
    for (int i = 0; i < 3; ++i) SendLine("");
  }
  SendStr("The BBS will call you back at ");
  SendAnsi(kYellow);
  SendLine(ci.PHONENUM);
  SendLine("");
  SendAnsi(kCyan);
  SendLine("Is this the phone number that you are calling with ?");
  SendLine("");
  char answer = AnswerPrompt();
  SendLine("");
  std::string number = ci.PHONENUM;
  Cut(&number, kMaxPhone);
  if (answer == 'N') {
    do {
      SendLine("");
      SendAnsi(kCyan);
      SendStr("Please enter your phone number : ");
      SendAnsi(kYellow);
      number = FormatPhone(InputMask(kPhoneMask));
      Cut(&number, kMaxPhone);
      SendLine("");
      SendAnsi(kCyan);
      SendStr("You entered ");
      SendAnsi(kYellow);
      SendStr(number);
      SendAnsi(kCyan);
      SendLine(" Are you sure ? ");
      answer = AnswerPrompt();
      if (answer == 'Q') QuitBackToBbs();
    } while (answer != 'Y' && Online());
    SendLine("");
  }
  if (answer == 'Q') QuitBackToBbs();
  ci.PHONENUM = number;
  Classify();
  if (!ScreenCaller()) Shutdown();
}

}  // namespace door
