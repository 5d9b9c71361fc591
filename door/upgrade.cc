#include "door/upgrade.h"

#include <string>

#include "common/config.h"
#include "common/error_number.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/bbs/pending_upgrade.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/caller_info.h"
#include "door/run.h"
#include "door/dropfile.h"
#include "door/duplicate.h"
#include "door/shutdown.h"
#include "door/upgrade_settle.h"
#include "isam/shared/shared.h"
#include "platform/dos_file.h"

namespace door {
namespace {

constexpr uint32_t kSentTicks = 20;
constexpr std::string_view kNotRaised[] = {
    "Sorry, your access level could not be raised just now.",
    "Please call again later.",
};

VerifiedCaller Verified(const CallerInfo& ci) {
  return {ci.USERNAME,        ci.PHONENUM,   ci.LEVEL,    ci.RECNUM,
          ci.IsLongDistance(), ci.EXPIREDATE, ci.EXTRADAYS};
}

// The user file set the board's upgrade opens.
std::string UserSetName(const rb::RBCFGREC& cfg) {
  switch (cfg.BOARDTYPE) {
    case rb::BBSTYPE::WC2X: return cfg.USERPATH + "USERFILE";
    case rb::BBSTYPE::WC3X: return cfg.USERPATH + "ALLUSERS";
    case rb::BBSTYPE::PROBOARD: return cfg.USERPATH + "PROUSERS";
  }
  return {};
}

// One upgrade in progress: what it is to change and how far it got.
struct Step {
  Run& run;
  const rb::RBCFGREC& cfg;
  const CallerInfo& ci;
  PendingUpgrade p;
  std::string record;         // the pending-upgrade record's file
  bool written = false;       // the record is on disk: changes may have begun
  bool lockedRbdata = false;  // RBDATA's lock is this step's
};

[[noreturn]] void TellAndEnd(Run& run, const BbsResult& r) {
  for (std::string_view line : kNotRaised) run.console.SendLine(line);
  run.console.DrainOut(kSentTicks);
  Follow(run, r);
  Shutdown(run);
}

// A part failed before the commit (its own line is logged): what was done
// is undone, and the run ends as the failure says.
[[noreturn]] void EndUndone(Step& st, const BbsResult& r) {
  const std::string who = "Upgrade of " + st.ci.USERNAME;
  if (!st.written) {
    if (st.p.replaceUserInfo) (void)plat::DosDelete(UserInfoTempName(st.cfg.CATPATH));
    (void)RemovePendingUpgrade(st.record);  // a record its write left cut short
    LogIndented(st.run.log, who + " not done; nothing was changed.");
    TellAndEnd(st.run, r);
  }
  const Settled s = UndoUpgrade(st.run, st.p, st.run.rbdata);
  if (s.ok() && RemovePendingUpgrade(st.record) == plat::kDosOk) {
    LogIndented(st.run.log, who + " undone: " + SettledText(s));
  } else {
    LogIndented(st.run.log, who + " left unfinished (" +
                                (s.ok() ? "removing " + st.record : s.failed) +
                                "); the next run on this node undoes it.");
  }
  TellAndEnd(st.run, r);
}

// The number under RBDATA's lock, before anyone is upgraded: one that
// another node has stored since the screening sends this caller the
// conflict path.  The lock is kept until the upgrade holds.
void ClaimNumber(Step& st) {
  Run& run = st.run;
  isam::FileSet rbdata = run.rbdata;
  if (const isam::Status locked = rb::LockRbdata(rbdata, RbdataOutputOf(run)); !locked.Ok()) {
    LogIndented(run.log,
                "Error Locking RB Data File. ERROR = " + rb::ErrorNumberText(locked.Error()));
    EndUndone(st, EndThroughShutdown());
  }
  st.lockedRbdata = true;
  rb::RBDATAREC owner;
  const isam::Status found =
      rb::RbdataFindOwner(rbdata, st.ci.PHONENUM, &owner, RbdataOutputOf(run));
  if (found.Ok()) {
    (void)isam::UnlockFileSet(rbdata);  // the gotcha screen waits for the caller
    st.lockedRbdata = false;
    LogIndented(run.log, st.ci.USERNAME + " attempted to use an existing Phone number " +
                             st.ci.PHONENUM);
    LogIndented(run.log, "This Phone number belongs to " + owner.NAME + " : " + owner.PHONENUMBER);
    ConflictPath(run, st.ci, owner.NAME);
    Shutdown(run);
  }
  if (!found.Ok() && !isam::IsNotFound(found)) {
    LogIndented(run.log,
                "Error Reading RB Database. ERROR = " + rb::ErrorNumberText(found.Error()));
    EndUndone(st, EndThroughShutdown());
  }
}

// Just before the first change: the record of what is to change goes to
// disk, then RBDATA's entry.  db is the user file about to be written
// (nullptr when the user file is not changed).
bool StartChanges(Step& st, const UserDb* db) {
  PendingUpgrade& p = st.p;
  const rb::RBCFGREC& cfg = st.cfg;
  if (db) {
    p.changeUser = true;
    p.userSet = UserSetName(cfg);
    p.recNo = db->found;
    p.before = db->before;
    p.after = db->record;
    const MovedKey before = MovedKeyOf(cfg.BOARDTYPE, p.before);
    p.keyNo = static_cast<uint16_t>(before.keyNo);
    p.keyBefore = before.key;
    p.keyAfter = MovedKeyOf(cfg.BOARDTYPE, p.after).key;
    if (cfg.BOARDTYPE == rb::BBSTYPE::WC3X) {
      uint8_t* buf = MessageBuffer(st.run);
      BuildVerifiedMail(buf, SysopName(st.run.bbs.wildcat), st.ci.USERNAME, st.ci.LEVELSTR,
                        st.ci.NEWLEVSTR, st.ci.PHONENUM);
      if (cfg.VERIFY_MSG) {
        p.mailSysop = true;
        p.message.assign(buf, buf + MessageLength(buf));
        p.messageDir = MailConferencePath(st.run.bbs.wildcat);
      }
    }
  }
  if (!p.storeNumber && !p.changeUser && !p.replaceUserInfo) return true;  // nothing to change
  if (const plat::DosErr e = WritePendingUpgrade(st.record, p)) {
    LogIndented(st.run.log, "Error Writing " + st.record + ". ERROR = " + std::to_string(e));
    return false;
  }
  st.written = true;
  return !p.storeNumber || rb::AppendVerified(st.run.rbdata, st.ci.PHONENUM, st.ci.USERNAME,
                                              p.dateVerified, RbdataOutputOf(st.run))
                               .Ok();
}

BbsResult UpgradeBoard(Run& run, const CallerInfo& ci) {
  const rb::RBCFGREC& cfg = run.cfg;
  const BbsOutput s = BbsOutputOf(run);
  UserDb& db = run.bbs.users;
  bool changed = false;
  switch (cfg.BOARDTYPE) {
    case rb::BBSTYPE::WC2X: return UpgradeWildcat2(cfg, s, db, Verified(ci));
    case rb::BBSTYPE::WC3X: return UpgradeWildcat3(cfg, s, db, Verified(ci), &changed);
    case rb::BBSTYPE::PROBOARD: return UpgradeProBoard(cfg, s, db, Verified(ci));
  }
  return GoOn();
}

// After the commit: the sysop's mail.  One that fails is logged, the
// upgrade stands, and the committed record stays for the node's next run,
// which sends the mail; the message base's fatal end still ends the run.
// true when the mail went (or none was due).
bool MailSysop(Step& st) {
  if (!st.p.mailSysop) return true;
  Run& run = st.run;
  const BbsResult r = PostMail(st.cfg, BbsOutputOf(run), run.bbs.mail, run.bbs.users,
                               st.p.messageDir, MessageBuffer(run));
  if (r.GoOn()) return true;
  LogIndented(run.log, "Mail to the sysop not sent; the upgrade of " + st.ci.USERNAME +
                           " stands and the next run on this node sends the mail.");
  if (r.end == BbsEnd::kMailFatal) Follow(run, r);
  return false;
}

}  // namespace

void UpgradeUser(Run& run, const CallerInfo& ci, const std::function<void()>& whenHeld) {
  const rb::RBCFGREC& cfg = run.cfg;
  Step st{run, cfg, ci, {}, PendingUpgradeName(cfg.DATPATH, ci.NODEID)};
  if (plat::DosExists(st.record)) {
    // An earlier run's upgrade that its settling left: this one waits for it.
    LogIndented(run.log, "Upgrade of " + ci.USERNAME + " not started: " + st.record +
                             " holds an unsettled upgrade.");
    TellAndEnd(run, EndThroughShutdown());
  }
  PendingUpgrade& p = st.p;
  p.USERNAME = ci.USERNAME;
  p.PHONENUM = ci.PHONENUM;
  p.dateVerified = rb::RbdataToday();
  p.storeNumber = !ci.REVERIFY;  // a reverifying caller's number is stored already
  if (p.storeNumber) ClaimNumber(st);
  if (cfg.BOARDTYPE == rb::BBSTYPE::WC3X) {
    if (!WriteNewUserInfo(run, cfg.CATPATH, ci)) EndUndone(st, EndThroughShutdown());
    p.replaceUserInfo = true;
  }
  UserDb& users = run.bbs.users;
  users.beforeChange = [&st](const UserDb& db) { return StartChanges(st, &db); };
  BbsResult r = UpgradeBoard(run, ci);
  users.beforeChange = nullptr;
  if (r.GoOn() && !st.written && !StartChanges(st, nullptr)) r = EndThroughShutdown();
  if (!r.GoOn()) EndUndone(st, r);
  if (p.replaceUserInfo) {
    if (const plat::DosErr e = ReplaceUserInfo(cfg.CATPATH)) {
      LogIndented(run.log, "Error renaming " + UserInfoTempName(cfg.CATPATH) + ". ERROR = " +
                               std::to_string(e));
      EndUndone(st, EndThroughShutdown());
    }
  }
  // The commit.  Once USERINFO.DAT is replaced the upgrade holds whatever
  // the mark (the next run tells it by USERINFO.$$$ being gone).
  if (st.written) {
    const plat::DosErr e = MarkPendingUpgrade(st.record, kPendingCommitted);
    if (e != plat::kDosOk && !p.replaceUserInfo) {
      LogIndented(run.log, "Error Writing " + st.record + ". ERROR = " + std::to_string(e));
      EndUndone(st, EndThroughShutdown());
    }
  }
  if (st.lockedRbdata) (void)isam::UnlockFileSet(run.rbdata);  // the number is there for every node
  if (whenHeld) whenHeld();
  if (MailSysop(st) && st.written) (void)RemovePendingUpgrade(st.record);
}

}  // namespace door
