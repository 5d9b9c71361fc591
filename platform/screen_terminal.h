// The terminal backend: the local screen on the controlling terminal through
// ncursesw, 80 x 25 cells from the top left of a terminal at least that big.
// A smaller terminal shows the part around the cursor (ScreenView) and the
// view follows it, so the line being written or typed on stays in sight;
// this is said once on standard error as the terminal is opened.
//
// Code page 437 is shown by its Unicode equivalents (the terminal must take
// UTF-8; without a UTF-8 locale the backend switches LC_CTYPE to C.UTF-8,
// and if even that fails shows '?' for what ASCII lacks).  Colours: the 8 PC
// background colours and 16 foreground colours, bright ones as the bright
// colours of a 16-colour terminal or as bold on an 8-colour one; bit 7 is
// blink.  Keys: ncurses' own decoding plus KeyDecoder for the rest (LF =
// Ctrl-Enter, ESC + letter = ALT+letter); Ctrl-C raises SIGINT as usual.
//
// The terminal is put back (endwin) by Restore(), which is idempotent: the
// exit chain calls it, and so do handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGABRT before they re-raise the signal with its default action.
#pragma once
#include <memory>

#include "platform/screen.h"

namespace plat {

class TerminalScreen;

// Opens the terminal on standard input and output; nullptr when ncurses
// cannot (no terminal description, or one without cursor addressing, such
// as TERM=dumb).  At most one exists at a time.
std::unique_ptr<Screen> OpenTerminalScreen();
// Puts the terminal back if a terminal screen is open; safe at any time.
void RestoreTerminal();

}  // namespace plat
