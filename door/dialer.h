// The callback dialer: drops the caller's connection, readies the modem,
// gives the caller ten seconds to set the modem to answer and dials the
// number to call, pass after pass, until a connection is made, the passes
// run out or the sysop presses a key.  A call that rings in meanwhile (or a
// dial refused with NO DIAL TONE because a call is arriving) is answered and
// told that the board is busy; the pass it interrupted is made again.
//
// The sysop follows it in a status window on the local screen (rows 4-16,
// columns 15-67, restored afterwards); every dial and answer is logged.
//
// CallbackDial returns when the session should begin: the modem connected,
// or the sysop skipped the dialling with a key other than ESC.  ESC, or no
// carrier after the last pass, ends the run through Shutdown.
#pragma once
#include <cstdint>
#include <string>

namespace door {

struct CallerInfo;
struct Run;

// Calls back ci: dials its DIALNUM, as many passes as the run's
// configuration allows for a local or a long-distance caller.
void CallbackDial(Run& run, const CallerInfo& ci);

// The dialer's pass state, shared by CallbackDial and AnswerCall.
struct DialState {
  uint8_t pass = 1;        // the pass being made, from 1
  uint8_t passes = 0;      // passes allowed
  std::string response;    // the last modem response as shown and logged
  int32_t code = -1;       // the last numeric result code
};

// Answers a call ringing in, tells that caller the board is busy and hangs
// up; takes one off the pass number so the interrupted pass is made again.
void AnswerCall(Run& run, DialState& st);

}  // namespace door
