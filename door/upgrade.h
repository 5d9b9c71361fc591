// The level upgrade after a right password on the callback line.
//
// UPGRADEUSER raises the verified caller's access in the BBS's own user
// database (Wildcat! 2.x, Wildcat! 3.x or ProBoard, by BOARDTYPE), mails the
// sysop on Wildcat! 3.x, and stores the verified number in RBDATA
// (SAVEVERIFIEDPHONE).  It returns normally, or ends the run (Shutdown, or
// the message base's fatal end) when a file cannot be worked on.
#pragma once

namespace door {

// Called once by the callback session after the password was accepted.
void UPGRADEUSER();

}  // namespace door
