// Classification of the caller's number against the sysop's dialling plan,
// the number to dial, the Wildcat! 3.x level lookup and the long-distance
// window.
//
// Classify is a pure function of CallerInfo.PHONENUM and the configuration:
// it starts from cleared flags every time, so the second pass (on the number
// the caller confirms in the intro dialogue) depends only on that number.
//
// Number layout: AAA-PPP-NNNN; the area code is characters 1-3, the exchange
// prefix characters 5-7, the seven-digit part characters 5 to the end.  A
// piece that is missing or not a decimal number counts as 0.
#pragma once
#include <cstdint>
#include <string_view>

#include "door/caller_info.h"

namespace door {

// Writes BADAREA, METRO, LD, LLD, TOLL, PREFIXPOS and DIALNUM of the
// process-wide caller from its PHONENUM and the configuration.
void Classify();

// Wildcat! 3.x: looks the level string up in SECLEV, then REVALLEV.  When
// found fills NEWLEVSTR, REVERIFY, EXPIREDATE, EXTRADAYS and TIMELEFT of the
// process-wide caller and returns true; otherwise leaves them as they are.
bool LevelLookup(std::string_view levelStr);

// True when a long-distance callback may be placed now (the current hour lies
// in [LOWTIME, HITIME) forward across midnight, or SATSUN on a weekend).
bool LdWindowOpen();

}  // namespace door
