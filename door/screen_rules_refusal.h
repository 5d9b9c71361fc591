// The refusal screens of the caller screening.  Each is written line by line
// through the console and then waits for the caller's Enter (InputLine,
// which also ends when carrier drops); the run ends afterwards.  The
// capitalisation of the "return to" lines differs between the screens on
// purpose: each is the text the callers of the BBS know.
#pragma once
#include "common/config.h"
#include "door/console/console.h"

namespace door {

// A: the number is not one the BBS calls (invalid area, no long distance).
void RefusalA(Console& con, const rb::RBCFGREC& cfg);
// B: long distance outside its hours.
void RefusalB(Console& con, const rb::RBCFGREC& cfg);
// C: the caller's level is not one the door verifies.
void RefusalC(Console& con, const rb::RBCFGREC& cfg);

}  // namespace door
