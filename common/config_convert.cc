/*
 * Copies configurations between the two record layouts. The shared part moves through the
 * CfgCommon base, level rows through RowFromOld and RowToOld, and DefaultCfg supplies what the
 * previous layout lacks. A trip to the previous layout and back therefore resets those fields.
 */
#include "common/config_convert.h"

namespace rb {
namespace {

SECLEVREC RowFromOld(const SECLEVREC1& o) {
  SECLEVREC r;
  r.OLDLEVSTR = o.OLDLEVSTR;
  r.NEWLEVSTR = o.NEWLEVSTR;
  r.LDNEWLEVSTR = o.NEWLEVSTR;
  r.TIMELEFT = o.TIMELEFT;
  r.EXPIREDATE = o.EXPIREDATE;
  r.EXTRADAYS = 0;
  return r;
}

SECLEVREC1 RowToOld(const SECLEVREC& c) {
  SECLEVREC1 r;
  r.OLDLEVSTR = c.OLDLEVSTR;
  r.NEWLEVSTR = c.NEWLEVSTR;
  r.TIMELEFT = c.TIMELEFT;
  r.EXPIREDATE = c.EXPIREDATE;
  return r;
}

}  // namespace

RBCFGREC DefaultCfg() {
  RBCFGREC cfg;
  cfg.LD_RETRIES = kDefaultLdRetries;
  cfg.LOCAL_RETRIES = kDefaultLocalRetries;
  cfg.DIAL_WAIT = kDefaultDialWait;
  cfg.SCREEN_WAIT = kDefaultScreenWait;
  return cfg;
}

RBCFGREC FromOldLayout(const RBCFGREC1& old) {
  RBCFGREC cfg = DefaultCfg();
  // The cast assigns the base part alone, so the retry and wait defaults set just before stay in
  // place.
  static_cast<CfgCommon&>(cfg) = old;
  for (std::size_t i = 0; i < kNumLevelRows; ++i) {
    cfg.SECLEV[i] = RowFromOld(old.SECLEV[i]);
    cfg.REVALLEV[i] = RowFromOld(old.REVALLEV[i]);
  }
  cfg.SUPPORTZONE = old.SUPPORTZONE;
  return cfg;
}

RBCFGREC1 ToOldLayout(const RBCFGREC& cur) {
  RBCFGREC1 old;
  // BLANK lies outside CfgCommon and is not copied, so it keeps its zero initializer.
  static_cast<CfgCommon&>(old) = cur;
  for (std::size_t i = 0; i < kNumLevelRows; ++i) {
    old.SECLEV[i] = RowToOld(cur.SECLEV[i]);
    old.REVALLEV[i] = RowToOld(cur.REVALLEV[i]);
  }
  old.SUPPORTZONE = cur.SUPPORTZONE;
  return old;
}

}  // namespace rb
