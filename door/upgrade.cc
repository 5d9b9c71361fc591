#include "door/upgrade.h"

#include <string>

#include "common/config.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/caller_info.h"
#include "door/console.h"
#include "door/dropfile.h"
#include "door/duplicate.h"
#include "door/main_flow.h"
#include "door/shutdown.h"

namespace door {
namespace {

// The message buffer of the run (allocated by the start-up); a buffer of
// its own when the upgrade runs without it (the tests' short runs).
uint8_t* MessageBuffer() {
  if (uint8_t* b = TheWorkBuffers().message) return b;
  static uint8_t spare[kMessageBytes];
  return spare;
}

void UpgradeWildcat3Board(const rb::RBCFGREC& cfg, const CallerInfo& ci) {
  if (!RewriteUserInfo(cfg.CATPATH, ci)) Shutdown();
  bool changed = false;
  Follow(UpgradeWildcat3(cfg, ci, SysopScreen(), &changed));
  if (!changed) return;
  uint8_t* buf = MessageBuffer();
  BUILDVERIFIEDMAIL(buf, SysopName(), ci.USERNAME, ci.LEVELSTR, ci.NEWLEVSTR, ci.PHONENUM);
  if (cfg.VERIFY_MSG) Follow(POSTMAIL(cfg, SysopScreen(), MailConferencePath(), buf));
}

// Appends the caller's number to RBDATA unless the caller was reverifying.
void SAVEVERIFIEDPHONE(const CallerInfo& ci) {
  if (ci.REVERIFY) return;
  const rb::RbdataOutput out{
      [](std::string_view line) { WRITELOG(line); },
      [](std::string_view line) { SENDLINE(line); },
      [](std::string_view line) { LOCALLINE(line); },
  };
  if (!rb::AppendVerified(TheRbdata(), ci.PHONENUM, ci.USERNAME, rb::RbdataToday(), out))
    Shutdown();
}

}  // namespace

void UPGRADEUSER() {
  const rb::RBCFGREC& cfg = rb::TheConfig();
  const CallerInfo& ci = TheCaller();
  switch (cfg.BOARDTYPE) {
    case rb::BBSTYPE::WC2X: Follow(UpgradeWildcat2(cfg, ci, SysopScreen())); break;
    case rb::BBSTYPE::WC3X: UpgradeWildcat3Board(cfg, ci); break;
    case rb::BBSTYPE::PROBOARD: Follow(UpgradeProBoard(cfg, ci, SysopScreen())); break;
  }
  SAVEVERIFIEDPHONE(ci);
}

}  // namespace door
