/*
 * Tells a refused caller why in built-in text, then holds the run until the line is answered and
 * discards what was typed.
 */
#include "door/screen_rules_refusal.h"

#include <string>

namespace door {

// Shared by three checks of ScreenCaller (an undialable number, a bad area code, long distance
// switched off), so the wording has to fit all three.
void RefusalA(Console& con, const rb::RBCFGREC& cfg) {
  con.SendLine("Sorry, This BBS is not configured to call you back at this number");
  con.SendLine("Please leave a comment to the Sysop if you are calling Long Distance");
  con.SendLine("or you are local and have a invalid Phone Number.");
  con.SendLine("press enter to return to " + cfg.BOARDNAME);
  (void)con.InputLine();
}

void RefusalB(Console& con, const rb::RBCFGREC& cfg) {
  con.SendLine("Sorry, this BBS only accepts Long Distance validations");
  // Hours print without a leading zero: LOWTIME 8 and HITIME 17 give "from 8:00 to 17:00 ".
  con.SendStr("from " + std::to_string(cfg.LOWTIME) + ":00 to ");
  con.SendLine(std::to_string(cfg.HITIME) + ":00 ");
  con.SendLine(cfg.SATSUN ? "and all day Saturday and Sunday." : ".");
  con.SendLine("Please call back between these times");
  con.SendLine("Press Enter to Return to " + cfg.BOARDNAME);
  (void)con.InputLine();
}

void RefusalC(Console& con, const rb::RBCFGREC& cfg) {
  con.SendLine("Sorry, your Security Level is greater than the level");
  con.SendLine("that is required to be validated, Therefore there is no");
  con.SendLine("need for further validation");
  con.SendLine("Press Enter to Return to " + cfg.BOARDNAME);
  (void)con.InputLine();
}

}  // namespace door
