#include "door/screen_rules_refusal.h"

#include <string>

#include "door/console/console.h"

namespace door {

void RefusalA(const rb::RBCFGREC& cfg) {
  SendLine("Sorry, This BBS is not configured to call you back at this number");
  SendLine("Please leave a comment to the Sysop if you are calling Long Distance");
  SendLine("or you are local and have a invalid Phone Number.");
  SendLine("press enter to return to " + cfg.BOARDNAME);
  (void)InputLine();
}

void RefusalB(const rb::RBCFGREC& cfg) {
  SendLine("Sorry, this BBS only accepts Long Distance validations");
  SendStr("from " + std::to_string(cfg.LOWTIME) + ":00 to ");
  SendLine(std::to_string(cfg.HITIME) + ":00 ");
  SendLine(cfg.SATSUN ? "and all day Saturday and Sunday." : ".");
  SendLine("Please call back between these times");
  SendLine("Press Enter to Return to " + cfg.BOARDNAME);
  (void)InputLine();
}

void RefusalC(const rb::RBCFGREC& cfg) {
  SendLine("Sorry, your Security Level is greater than the level");
  SendLine("that is required to be validated, Therefore there is no");
  SendLine("need for further validation");
  SendLine("Press Enter to Return to " + cfg.BOARDNAME);
  (void)InputLine();
}

}  // namespace door
