// Screening of the caller: the checks that decide whether the door may call
// the caller back, in this order: invalid area code, long distance not
// allowed, long distance outside its hours, the caller's level, and last the
// duplicate check of the number (duplicate.h).
//
// A refusal is shown to the caller (the refusal screen, then a wait for
// Enter) and logged here; the run must then end: ScreenCaller returns false
// and its caller ends the run through Shutdown at once.
#pragma once

namespace door {

// Screens the process-wide caller, whose number Classify has classified.
// true: the caller may be called back.  false: refused; the refusal screen
// has been shown and answered, the log written; call Shutdown.
[[nodiscard]] bool ScreenCaller();

}  // namespace door
