// What one run has of the BBS's own files: the Wildcat! 3.x configuration
// records read at the start, the user database the upgrade (or the conflict
// mail) opened and locked, and the message base of the sysop's mail.  The
// run owns it (door/run.h) and hands it to the routines of this folder; the
// file sets in it are the engine's, closed by the door's closing routines.
#pragma once
#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"

namespace door {

struct BbsFiles {
  WildcatFiles wildcat;  // MAKEWILD.DAT and CONFDESC.DAT, for the whole run
  UserDb users;          // the user file set and the found user's record
  MailBase mail;         // the message base and its lock bookkeeping
};

// Forgets the open handles and the lock bookkeeping (after every file set
// was closed); the Wildcat! records stay.
inline void ResetBbsFiles(BbsFiles& bbs) {
  bbs.users = UserDb{};
  bbs.mail = MailBase{};
}

}  // namespace door
