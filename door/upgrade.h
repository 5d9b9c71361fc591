// The level upgrade after a right password on the callback line, as one
// recoverable step.
//
// UpgradeUser raises the verified caller's access in the BBS's own user
// database (Wildcat! 2.x, Wildcat! 3.x or ProBoard, by BOARDTYPE), stores
// the verified number in RBDATA, on Wildcat! 3.x replaces USERINFO.DAT and
// mails the sysop.  The parts are all or nothing:
//
//   1  the number is looked up again under RBDATA's lock, which is kept
//      until the upgrade holds: a number another node stored meanwhile
//      sends this caller the conflict path before anyone is upgraded
//   2  Wildcat! 3.x: the new USERINFO.DAT is written as USERINFO.$$$
//   3  the pending-upgrade record (door/bbs/pending_upgrade.h) is written,
//      just before the first change to the user file
//   4  RBDATA's entry, then the user record and its moved key
//   5  Wildcat! 3.x: USERINFO.$$$ replaces USERINFO.DAT (what the BBS reads
//      when the door ends: from here on the upgrade holds)
//   6  the record is marked committed; RBDATA's lock is let go
//   7  whenHeld (the session logs "Was validated"), the sysop's mail, and
//      the record is removed
//
// A part that fails before step 6 has what was done undone at once and
// logged; the caller is told nothing was changed and the run ends.  A run
// cut off (killed, hung up on) leaves the record for the node's next run,
// which finishes what had committed and undoes the rest
// (door/upgrade_settle.h).  A mail that fails after the commit is logged;
// the upgrade stands and the node's next run sends the mail (once: if it
// fails again, that is logged and the mail is given up).
#pragma once
#include <functional>

namespace door {

struct CallerInfo;
struct Run;

// Called once by the callback session after ci typed the right password:
// ci's level is raised in the run's BBS user database and ci's PHONENUM
// stored in the run's RBDATA with ci's USERNAME.  Returns when the upgrade
// holds (whenHeld has run, the mail has gone); otherwise the run ends here.
void UpgradeUser(Run& run, const CallerInfo& ci,
                 const std::function<void()>& whenHeld = nullptr);

}  // namespace door
