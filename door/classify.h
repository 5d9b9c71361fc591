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

#include "common/config.h"
#include "door/caller_info.h"
#include "platform/clock.h"

namespace door {

// Writes BADAREA, METRO, LD, LLD, TOLL, PREFIXPOS and DIALNUM of the caller
// from its PHONENUM.
void Classify(const rb::RBCFGREC& cfg, CallerInfo& ci);

// Wildcat! 3.x: looks the level string up in SECLEV, then REVALLEV.  When
// found fills NEWLEVSTR, REVERIFY, EXPIREDATE, EXTRADAYS and TIMELEFT of the
// caller and returns true; otherwise leaves them as they are.  The caller's
// LD and LLD (from Classify) choose LDNEWLEVSTR on a SECLEV row.
bool LevelLookup(const rb::RBCFGREC& cfg, std::string_view levelStr, CallerInfo& ci);

// True when a long-distance callback may be placed at now: its hour
// lies in [LOWTIME, HITIME) going forward across midnight, or SATSUN is set
// and it is Saturday or Sunday.  Only the low byte of each hour counts; an
// hour above 23 is taken modulo 24.
bool LdWindowOpen(const rb::RBCFGREC& cfg, const plat::DateTime& now);

// The value of characters [first, first + count) of s (1-based) as a decimal
// number; 0 when the piece is missing or not a number.
int32_t PieceValue(std::string_view s, std::size_t first, std::size_t count);

}  // namespace door
