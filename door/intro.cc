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

void INTRODIALOGUE() {
  CallerInfo& ci = TheCaller();
  CLEARSCREEN();
  SENDANSI(kCyan);
  if (SCREENEXISTS(kHelloScreen)) {
    SHOWSCREEN(kHelloScreen);
  } else {
    for (std::string_view line : kHelloText) SENDLINE(line);
    for (int i = 0; i < 3; ++i) SENDLINE("");
  }
  SENDSTR("The BBS will call you back at ");
  SENDANSI(kYellow);
  SENDLINE(ci.PHONENUM);
  SENDLINE("");
  SENDANSI(kCyan);
  SENDLINE("Is this the phone number that you are calling with ?");
  SENDLINE("");
  char answer = ANSWERPROMPT();
  SENDLINE("");
  std::string number = ci.PHONENUM;
  Cut(&number, kMaxPhone);
  if (answer == 'N') {
    do {
      SENDLINE("");
      SENDANSI(kCyan);
      SENDSTR("Please enter your phone number : ");
      SENDANSI(kYellow);
      number = FORMATPHONE(INPUTMASK(kPhoneMask));
      Cut(&number, kMaxPhone);
      SENDLINE("");
      SENDANSI(kCyan);
      SENDSTR("You entered ");
      SENDANSI(kYellow);
      SENDSTR(number);
      SENDANSI(kCyan);
      SENDLINE(" Are you sure ? ");
      answer = ANSWERPROMPT();
      if (answer == 'Q') QuitBackToBbs();
    } while (answer != 'Y' && ONLINE());
    SENDLINE("");
  }
  if (answer == 'Q') QuitBackToBbs();
  ci.PHONENUM = number;
  Classify();
  if (!ScreenCaller()) Shutdown();
}

}  // namespace door
