// Settling an upgrade that did not run to its end: every part of it undone
// (the caller as before the callback) or every part finished (the caller
// verified in every file), part by part and field by field, from the
// pending-upgrade record (door/bbs/pending_upgrade.h).
//
// Each part is made to hold whatever of it was already done, so a settle
// that is itself cut off is simply settled again:
//   user record  each byte run the upgrade changes is set to the wanted
//                side where it holds the other side (a run the BBS has
//                changed since is left as it is); the moved key then
//                follows the record: the entries of the two sides that do
//                not match the record go, the record's own is there (the
//                record and its key as one unit of the engine)
//   RBDATA       undo: the entry with this name, number and date goes, with
//                its keys, as one unit, found by its number or by its name;
//                finish: the entry is there (stored when it is not)
//   USERINFO     undo: USERINFO.$$$ goes (USERINFO.DAT was never replaced)
//   mail         finish: posted unless the message base already holds the
//                very message, and the sysop's mail flag set
//
// Lock order, as in the run: RBDATA, the user file, the message base.
#pragma once
#include <string>
#include <vector>

#include "common/config.h"
#include "door/bbs/pending_upgrade.h"
#include "door/bbs/user_db.h"
#include "isam/engine.h"

namespace door {

struct Run;

// What a settle did: the parts it changed (for the log), and the part that
// failed (empty when it held).
struct Settled {
  std::vector<std::string> done;
  std::string failed;
  bool ok() const { return failed.empty(); }
};

// rbdata and the run's user database (run.bbs.users, through which the mail
// flags the sysop) are opened (and locked) when they are not open yet.
Settled UndoUpgrade(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata);
Settled FinishUpgrade(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata);

// "a, b and c", or "nothing was left to change".
std::string SettledText(const Settled& s);

// At the start of a run, before RBDATA is opened for it: the record an
// earlier run on this node left (DATPATH + "RBPEND." + node) is finished
// when that run had committed (or had replaced USERINFO.DAT), else undone;
// logged either way.  Every file set it opened is closed again.  False
// when it could not be settled now: the record stays for the next run.
bool SettlePendingUpgrade(Run& run, int32_t node);

}  // namespace door
