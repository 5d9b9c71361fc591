// Screening of the caller: the checks that decide whether the door may call
// the caller back, in this order: a number with characters other than
// digits and dashes (it would be dialled as it stands, commands included),
// invalid area code, long distance not allowed, long distance outside its
// hours, the caller's level, and last the duplicate check of the number
// (duplicate.h).
//
// A refusal is shown to the caller (the refusal screen, then a wait for
// Enter) and logged here; the run must then end: ScreenCaller returns false
// and its caller ends the run through Shutdown at once.
#pragma once
#include "door/caller_info.h"
#include "platform/clock.h"

namespace door {

struct Run;

// Screens the caller, whose number Classify has classified, against the
// run's configuration and RBDATA at the time of the PC clock now (the level
// lookup fills ci's level fields on Wildcat! 3.x).  true: the caller may be
// called back.  false: refused; the refusal screen has been shown and
// answered, the log written; call Shutdown.
[[nodiscard]] bool ScreenCaller(Run& run, CallerInfo& ci, const plat::DateTime& now);

}  // namespace door
