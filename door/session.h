// The callback session: on the connection the dialer made, the caller
// proves to be the person who started the door by typing the BBS password
// of the account.  A right one raises the caller's level (UpgradeUser); the
// result is logged and the run ends through Shutdown, with the caller kept
// on line (a local, toll-free call and DISCONNECT off) or hung up.
//
// The password the caller types is echoed to the caller as typed and shown
// on the local screen as asterisks; it is never logged.  Waits end when
// carrier drops, and under the inactivity limit (RB_INACTIVITY_SECONDS).
#pragma once
#include <string>
#include <string_view>

#include "common/config.h"
#include "door/caller_info.h"

namespace door {

class Console;
struct Run;

// The session with ci, the caller the dialer reached.
[[noreturn]] void CallbackSession(Run& run, const CallerInfo& ci);

// True when the caller answers Y (upper-cased); false for any other key or
// when carrier drops first.  A colour caller gets "[ ]" to answer in.
bool YesNo(Console& con, bool colour);

// The base name of the level screen shown after a right password.
std::string LevelScreenName(const rb::RBCFGREC& cfg, const CallerInfo& ci);

// True when the typed password matches the stored one, letter case ignored.
bool PasswordMatches(std::string_view typed, std::string_view stored);

}  // namespace door
