#include "door/screen_rules.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/config.h"
#include "door/bbs/activity_log.h"
#include "door/caller_info.h"
#include "door/classify.h"
#include "door/duplicate.h"
#include "door/run.h"
#include "door/screen_rules_refusal.h"

namespace door {
namespace {

// The number is dialled as it stands (after the dial prefix the door puts in
// front): a character other than a digit or a dash would reach the modem's
// command line, where ";" ends the dial and starts the caller's own
// commands and W , ! @ change how the modem dials.
bool Dialable(std::string_view phone) {
  return std::all_of(phone.begin(), phone.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// Level check: the exact REQUPLEV string on ProBoard and Wildcat! 2.x, a
// level row on Wildcat! 3.x.
bool LevelAccepted(const rb::RBCFGREC& cfg, CallerInfo& ci) {
  if (cfg.BOARDTYPE != rb::BBSTYPE::WC3X) return ci.LEVELSTR == cfg.REQUPLEV;
  return LevelLookup(cfg, ci.LEVELSTR, ci);
}

}  // namespace

bool ScreenCaller(Run& run, CallerInfo& ci, const plat::DateTime& now) {
  const rb::RBCFGREC& cfg = run.cfg;
  Console& con = run.console;
  if (!Dialable(ci.PHONENUM)) {
    LogIndented(run.log, "Phone Number " + ci.PHONENUM +
                             " holds characters other than digits and dashes, exiting.");
    RefusalA(con, cfg);
    return false;
  }
  if (ci.BADAREA) {
    LogIndented(run.log, "User is calling from Invalid Areacode, exiting.");
    RefusalA(con, cfg);
    return false;
  }
  if (ci.IsLongDistance() && !cfg.LONGDIST) {
    LogIndented(run.log, "Long Distance call will not be placed.");
    RefusalA(con, cfg);
    return false;
  }
  if (ci.IsLongDistance() && !LdWindowOpen(cfg, now)) {
    LogIndented(run.log, "Invalid Time for Long Distance call, exiting.");
    RefusalB(con, cfg);
    return false;
  }
  if (!LevelAccepted(cfg, ci)) {
    RefusalC(con, cfg);
    LogIndented(run.log, "Users level to high, exiting");
    return false;
  }
  return DuplicateCheck(run, ci);
}

}  // namespace door
