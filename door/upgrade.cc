/*
 * Picks the upgrade routine for the configured board type and afterwards records the caller's
 * number. The order matters: SAVEVERIFIEDPHONE is reached only when the board's step has returned,
 * so a run that ends inside the upgrade stores no number.
 */
#include "door/upgrade.h"

#include <string>

#include "common/config.h"
#include "common/rbdata_door.h"
#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/caller_info.h"
#include "door/dropfile.h"
#include "door/duplicate.h"
#include "door/shutdown.h"

namespace door {
namespace {

VerifiedCaller Verified(const CallerInfo& ci) {
  return {ci.USERNAME,        ci.PHONENUM,   ci.LEVEL,    ci.RECNUM,
          ci.IsLongDistance(), ci.EXPIREDATE, ci.EXTRADAYS};
}

void UpgradeWildcat3Board(const rb::RBCFGREC& cfg, const CallerInfo& ci) {
  // The user information must be rewritten before the upgrade starts; on failure Shutdown ends the
  // run here.
  if (!RewriteUserInfo(cfg.CATPATH, ci)) Shutdown();
  bool changed = false;
  Follow(UpgradeWildcat3(cfg, Verified(ci), SysopScreen(), &changed));
  // With no level changed there is nothing to report, so the mail is skipped; UPGRADEUSER still
  // goes on to the phone number.
  if (!changed) return;
  uint8_t* buf = MessageBuffer();
  BUILDVERIFIEDMAIL(buf, SysopName(), ci.USERNAME, ci.LEVELSTR, ci.NEWLEVSTR, ci.PHONENUM);
  // The message is built in the shared buffer either way, but posted only when VERIFY_MSG is on.
  if (cfg.VERIFY_MSG) Follow(POSTMAIL(cfg, SysopScreen(), MailConferencePath(), buf));
}

// Appends the caller's number to RBDATA unless the caller was reverifying.
void SAVEVERIFIEDPHONE(const CallerInfo& ci) {
  // A reverifying caller leaves RBDATA untouched, which avoids a second entry from this run.
  if (ci.REVERIFY) return;
  if (!rb::AppendVerified(TheRbdata(), ci.PHONENUM, ci.USERNAME, rb::RbdataToday(),
                          DoorRbdataOutput()))
    Shutdown();
}

}  // namespace

void UPGRADEUSER() {
  const rb::RBCFGREC& cfg = rb::TheConfig();
  const CallerInfo& ci = TheCaller();
  switch (cfg.BOARDTYPE) {
    case rb::BBSTYPE::WC2X: Follow(UpgradeWildcat2(cfg, Verified(ci), SysopScreen())); break;
    case rb::BBSTYPE::WC3X: UpgradeWildcat3Board(cfg, ci); break;
    case rb::BBSTYPE::PROBOARD: Follow(UpgradeProBoard(cfg, Verified(ci), SysopScreen())); break;
  }
  SAVEVERIFIEDPHONE(ci);
}

}  // namespace door
