#include "door/screen_rules_refusal.h"

#include <string>

#include "door/console/console.h"

namespace door {

void RefusalA(const rb::RBCFGREC& cfg) {
  SENDLINE("Sorry, This BBS is not configured to call you back at this number");
  SENDLINE("Please leave a comment to the Sysop if you are calling Long Distance");
  SENDLINE("or you are local and have a invalid Phone Number.");
  SENDLINE("press enter to return to " + cfg.BOARDNAME);
  (void)INPUTLINE();
}

void RefusalB(const rb::RBCFGREC& cfg) {
  SENDLINE("Sorry, this BBS only accepts Long Distance validations");
  SENDSTR("from " + std::to_string(cfg.LOWTIME) + ":00 to ");
  SENDLINE(std::to_string(cfg.HITIME) + ":00 ");
  SENDLINE(cfg.SATSUN ? "and all day Saturday and Sunday." : ".");
  SENDLINE("Please call back between these times");
  SENDLINE("Press Enter to Return to " + cfg.BOARDNAME);
  (void)INPUTLINE();
}

void RefusalC(const rb::RBCFGREC& cfg) {
  SENDLINE("Sorry, your Security Level is greater than the level");
  SENDLINE("that is required to be validated, Therefore there is no");
  SENDLINE("need for further validation");
  SENDLINE("Press Enter to Return to " + cfg.BOARDNAME);
  (void)INPUTLINE();
}

}  // namespace door
