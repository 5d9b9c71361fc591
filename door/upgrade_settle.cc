#include "door/upgrade_settle.h"

#include <algorithm>
#include <string_view>

#include "common/error_number.h"
#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/bbs_ending.h"
#include "door/dropfile.h"
#include "door/run.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "isam/varrec.h"
#include "platform/dos_file.h"

namespace door {
namespace {

constexpr std::size_t kMsgNumberBytes = 2;  // the message number at kMsgNumberAt
constexpr int kMsgNumberKey = 1;            // WordToKey(number)
constexpr uint16_t kLastNumber = 65535;
constexpr int kNewestLooked = 64;           // messages looked at, newest first

// Where a settle's own failures are told: the part and the engine's error
// (none: a failure of another kind, logged already).  false, for the step
// to return.
bool Failed(Settled& s, const std::string& part, isam::Status failure) {
  s.failed = failure.Ok() ? part : part + ". ERROR = " + rb::ErrorNumberText(failure.Error());
  return false;
}

// ---- the user record ------------------------------------------------------

BbsResult OpenUserFile(Run& run, UserDb& db, const std::string& set) {
  if (db.fs) return GoOn();
  return OpenUserDb(run.cfg, BbsOutputOf(run), db.fs, set);
}

// The record with every byte run the upgrade changes turned from `from` to
// `to` where it still holds `from`; true when anything changed.
bool TurnRuns(std::vector<uint8_t>& rec, const std::vector<uint8_t>& from,
              const std::vector<uint8_t>& to) {
  bool changed = false;
  const std::size_t n = std::min({rec.size(), from.size(), to.size()});
  for (std::size_t i = 0; i < n;) {
    if (from[i] == to[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && from[end] != to[end]) ++end;
    if (std::equal(rec.begin() + i, rec.begin() + end, from.begin() + i)) {
      std::copy(to.begin() + i, to.begin() + end, rec.begin() + i);
      changed = true;
    }
    i = end;
  }
  return changed;
}

// The moved key follows the record: the two sides' entries that are not the
// record's own go, the record's own is there.
isam::Status FollowKey(const rb::RBCFGREC& cfg, const PendingUpgrade& p, UserDb& db) {
  if (p.keyNo == 0) return isam::Status();
  const std::string own = MovedKeyOf(cfg.BOARDTYPE, db.record).key;
  bool there = false;
  for (const std::string& side : {p.keyBefore, p.keyAfter}) {
    if (side == own) continue;
    const isam::Status looked = isam::KeyPresent(db.fs, p.keyNo, db.found, side, there);
    if (!looked.Ok()) return looked;
    if (!there) continue;
    if (const isam::Status removed = isam::RemoveKey(db.fs, p.keyNo, db.found, side); !removed.Ok())
      return removed;
  }
  const isam::Status looked = isam::KeyPresent(db.fs, p.keyNo, db.found, own, there);
  if (!looked.Ok() || there) return looked;
  return isam::InsertKey(db.fs, p.keyNo, db.found, own);
}

bool SetUserRecord(Run& run, const PendingUpgrade& p, UserDb& db, bool toAfter, Settled& s) {
  if (!p.changeUser) return true;
  if (const BbsResult r = OpenUserFile(run, db, p.userSet); !r.GoOn())
    return Failed(s, "opening the user file", isam::Status(r.error));
  const rb::RBCFGREC& cfg = run.cfg;
  const BbsOutput screen = BbsOutputOf(run);
  db.found = p.recNo;
  db.record.assign(p.before.size(), 0);
  db.failures = 0;
  if (const isam::Status read = RetryBbsStep(
          screen, &db.failures, [&] { return isam::ReadRecord(db.fs, db.found, db.record.data()); },
          "Error Reading User Record. ERROR = ",
          rb::IndentForLog("Error Reading User Record. ERROR = "));
      !read.Ok())
    return Failed(s, "reading the user record", read);
  const bool turned = TurnRuns(db.record, toAfter ? p.before : p.after, toAfter ? p.after : p.before);
  // The record with its key as one unit, tried again whole on the budget.
  const auto unitOfRecord = [&] {
    isam::Unit unit(db.fs);
    if (!unit.Began().Ok()) return unit.Began();
    if (turned) {
      if (const isam::Status w = isam::WriteRecord(db.fs, db.found, db.record.data()); !w.Ok())
        return unit.TakeBack(w);
    }
    if (const isam::Status followed = FollowKey(cfg, p, db); !followed.Ok())
      return unit.TakeBack(followed);
    return unit.Commit();
  };
  if (const isam::Status written =
          RetryBbsStep(screen, &db.failures, unitOfRecord, "Error Writing User Record. ERROR = ",
                       rb::IndentForLog("Error Writing User Record. ERROR = "));
      !written.Ok())
    return Failed(s, "writing the user record", written);
  if (turned) s.done.push_back(toAfter ? "user record written" : "user record restored");
  return true;
}

// ---- RBDATA -----------------------------------------------------------------

isam::Status OpenRbdataFor(Run& run, isam::FileSet& rbdata) {
  if (rbdata) return isam::Status();
  return rb::OpenRbdata(run.cfg.DATPATH, rbdata, RbdataOutputOf(run));
}

// This upgrade's entry: the name, number and date it stored.
bool Ours(const PendingUpgrade& p, const rb::RBDATAREC& r) {
  rb::RBDATAREC want;
  want.PHONENUMBER = p.PHONENUM;
  want.NAME = p.USERNAME;
  const rb::RBDATAREC cut = rb::DecodeRbdata(rb::EncodeRbdata(want).data());
  return r.PHONENUMBER == cut.PHONENUMBER && r.NAME == cut.NAME &&
         r.DATEVERIFIED == p.dateVerified;
}

isam::Status ReadEntry(isam::FileSet fs, isam::RecNo n, rb::RBDATAREC* r) {
  rb::RbdataBytes b{};
  const isam::Status read = isam::ReadRecord(fs, n, b.data());
  if (read.Ok()) *r = rb::DecodeRbdata(b.data());
  return read;
}

// The entry and whichever of its keys are there, as one unit.
isam::Status RemoveEntry(isam::FileSet fs, isam::RecNo n, const rb::RBDATAREC& r) {
  const std::pair<int, std::string> keys[] = {{rb::kPhoneKey, rb::PhoneKey(r.PHONENUMBER)},
                                              {rb::kNameKey, rb::NameKey(r.NAME)}};
  isam::Unit unit(fs);
  if (!unit.Began().Ok()) return unit.Began();
  for (const auto& [k, key] : keys) {
    bool there = false;
    isam::Status step = isam::KeyPresent(fs, k, n, key, there);
    if (step.Ok() && there) step = isam::RemoveKey(fs, k, n, key);
    if (!step.Ok()) return unit.TakeBack(step);
  }
  if (const isam::Status removed = isam::RemoveRecord(fs, n); !removed.Ok())
    return unit.TakeBack(removed);
  return unit.Commit();
}

// A lookup's status with "not found" taken as done.
isam::Status NotFoundIsDone(isam::Status s) {
  return isam::IsNotFound(s) ? isam::Status() : s;
}

// The record numbers of this upgrade's entries: by the number, and by the
// name for an entry whose number key did not get in.
isam::Status FindOurs(isam::FileSet fs, const PendingUpgrade& p, std::vector<isam::RecNo>* ours) {
  isam::RecNo n = 0;
  rb::RBDATAREC r;
  const isam::Status byNumber = isam::FindExact(fs, rb::kPhoneKey, n, rb::PhoneKey(p.PHONENUM));
  if (byNumber.Ok()) {
    if (const isam::Status read = ReadEntry(fs, n, &r); !read.Ok()) return read;
    if (Ours(p, r)) ours->push_back(n);
  } else if (!NotFoundIsDone(byNumber).Ok()) {
    return byNumber;
  }
  const std::string nameKey = rb::NameKey(p.USERNAME);
  std::string key = nameKey;
  isam::Status step = isam::FindExact(fs, rb::kNameKey, n, nameKey);
  while (step.Ok() && key == nameKey) {
    if (const isam::Status read = ReadEntry(fs, n, &r); !read.Ok()) return read;
    if (Ours(p, r) && std::find(ours->begin(), ours->end(), n) == ours->end()) ours->push_back(n);
    step = isam::StepNext(fs, rb::kNameKey, n, key);
  }
  return NotFoundIsDone(step);
}

// RBDATA open and locked, and this upgrade's entries in it.
bool LockAndFindOurs(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata, Settled& s,
                     std::vector<isam::RecNo>* ours) {
  if (const isam::Status opened = OpenRbdataFor(run, rbdata); !opened.Ok())
    return Failed(s, "opening RBDATA", opened);
  if (const isam::Status locked = rb::LockRbdata(rbdata, RbdataOutputOf(run)); !locked.Ok())
    return Failed(s, "locking RBDATA", locked);
  if (const isam::Status read = FindOurs(rbdata, p, ours); !read.Ok())
    return Failed(s, "reading RBDATA", read);
  return true;
}

bool UndoNumber(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata, Settled& s) {
  if (!p.storeNumber) return true;
  std::vector<isam::RecNo> ours;
  if (!LockAndFindOurs(run, p, rbdata, s, &ours)) return false;
  for (isam::RecNo n : ours) {
    rb::RBDATAREC r;
    isam::Status removed = ReadEntry(rbdata, n, &r);
    if (removed.Ok()) removed = RemoveEntry(rbdata, n, r);
    if (!removed.Ok()) return Failed(s, "removing the RB Database entry", removed);
  }
  if (!ours.empty()) s.done.push_back("RB Database entry removed");
  return true;
}

bool FinishNumber(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata, Settled& s) {
  if (!p.storeNumber) return true;
  std::vector<isam::RecNo> ours;
  if (!LockAndFindOurs(run, p, rbdata, s, &ours)) return false;
  if (!ours.empty()) return true;
  rb::RBDATAREC owner;
  if (rb::RbdataFindOwner(rbdata, p.PHONENUM, &owner, RbdataOutputOf(run)).Ok()) {
    s.failed = "the number is stored for " + owner.NAME;
    return false;
  }
  if (const isam::Status stored =
          rb::AppendVerified(rbdata, p.PHONENUM, p.USERNAME, p.dateVerified, RbdataOutputOf(run));
      !stored.Ok())
    return Failed(s, "storing the RB Database entry", stored);
  s.done.push_back("RB Database entry stored");
  return true;
}

// ---- the sysop's mail -------------------------------------------------------

// The message base holds this very message (the same record but for its
// number) among its newest ones: *stored.  Not Ok: the base could not be
// read.
isam::Status MessageStored(const rb::RBCFGREC& cfg, const PendingUpgrade& p, bool* stored) {
  *stored = false;
  isam::FileSet fs = nullptr;
  if (const isam::Status opened = OpenByProtection(cfg.PROTTYPE, fs, p.messageDir + "MSG000");
      !opened.Ok())
    return opened;
  std::string key = isam::WordToKey(kLastNumber);
  isam::RecNo n = 0;
  bool found = false;
  isam::Status step = isam::FindBefore(fs, kMsgNumberKey, n, key);
  for (int i = 0; i < kNewestLooked && step.Ok(); ++i) {
    std::vector<uint8_t> m;
    step = isam::ReadVarRecord(fs, n, m);
    if (!step.Ok()) break;
    if (m.size() == p.message.size() &&
        std::equal(m.begin(), m.begin() + kMsgNumberAt, p.message.begin()) &&
        std::equal(m.begin() + kMsgNumberAt + kMsgNumberBytes, m.end(),
                   p.message.begin() + kMsgNumberAt + kMsgNumberBytes)) {
      found = true;
      break;
    }
    step = isam::StepPrev(fs, kMsgNumberKey, n, key);
  }
  const isam::Status looked = found ? isam::Status() : NotFoundIsDone(step);
  (void)isam::CloseSharedFileSet(fs);
  *stored = found;
  return looked;
}

// Posts the mail unless the base holds it already; the sysop is flagged
// either way.
bool PostOnce(Run& run, const PendingUpgrade& p, UserDb& db, Settled& s) {
  const rb::RBCFGREC& cfg = run.cfg;
  if (const BbsResult r = OpenUserFile(run, db, cfg.USERPATH + "ALLUSERS"); !r.GoOn())
    return Failed(s, "opening ALLUSERS", isam::Status(r.error));
  bool stored = false;
  if (const isam::Status looked = MessageStored(cfg, p, &stored); !looked.Ok())
    return Failed(s, "reading the message base", looked);
  std::vector<uint8_t> buf(kMessageBytes, 0);
  std::copy(p.message.begin(), p.message.begin() + std::min(p.message.size(), buf.size()),
            buf.begin());
  const std::string to(reinterpret_cast<const char*>(&buf[kMsgToAt + 1]), buf[kMsgToAt]);
  const BbsOutput out = BbsOutputOf(run);
  const BbsResult r = stored ? FlagMail(out, db, to, 0)
                             : PostMail(cfg, out, run.bbs.mail, db, p.messageDir, buf.data());
  if (r.end == BbsEnd::kMailFatal) {
    WriteMailFatal(run.bbs.mail, r.error, r.text);  // recorded as the message base's fatal end records it
    s.failed = r.text;
    return false;
  }
  if (!r.GoOn()) return Failed(s, "posting", isam::Status(r.error));
  s.done.push_back(stored ? "mail flagged" : "mail posted");
  return true;
}

// The mail is the one part given up when it fails here (the message base
// full, or locked longer than its retries): the upgrade it reports stands,
// and a mail kept pending would hold up every later upgrade on the node.
void FinishMail(Run& run, const PendingUpgrade& p, UserDb& db, Settled& s) {
  if (!p.mailSysop || p.message.size() < kMsgHeaderBytes) return;
  Settled mail;
  if (!PostOnce(run, p, db, mail)) {
    s.done.push_back("mail not sent (" + mail.failed + ")");
    return;
  }
  s.done.insert(s.done.end(), mail.done.begin(), mail.done.end());
}

}  // namespace

Settled UndoUpgrade(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata) {
  const rb::RBCFGREC& cfg = run.cfg;
  Settled s;
  if (!UndoNumber(run, p, rbdata, s)) return s;
  if (!SetUserRecord(run, p, run.bbs.users, false, s)) return s;
  if (p.replaceUserInfo && plat::DosExists(UserInfoTempName(cfg.CATPATH))) {
    if (plat::DosDelete(UserInfoTempName(cfg.CATPATH)) != plat::kDosOk) {
      s.failed = "removing " + UserInfoTempName(cfg.CATPATH);
      return s;
    }
  }
  return s;
}

Settled FinishUpgrade(Run& run, const PendingUpgrade& p, isam::FileSet& rbdata) {
  Settled s;
  if (!FinishNumber(run, p, rbdata, s)) return s;
  if (!SetUserRecord(run, p, run.bbs.users, true, s)) return s;
  FinishMail(run, p, run.bbs.users, s);
  return s;
}

std::string SettledText(const Settled& s) {
  if (s.done.empty()) return "nothing was left to change";
  std::string out;
  for (std::size_t i = 0; i < s.done.size(); ++i) {
    if (i > 0) out += i + 1 == s.done.size() ? " and " : ", ";
    out += s.done[i];
  }
  return out;
}

bool SettlePendingUpgrade(Run& run, int32_t node) {
  const rb::RBCFGREC& cfg = run.cfg;
  const std::string name = PendingUpgradeName(cfg.DATPATH, node);
  PendingUpgrade p;
  plat::DosErr err = plat::kDosOk;
  switch (ReadPendingUpgrade(name, &p, &err)) {
    case PendingRead::kNone: return true;
    case PendingRead::kFailed:
      LogIndented(run.log, "Unable to read " + name + ". ERROR = " + std::to_string(err));
      return false;
    case PendingRead::kUnreadable:
      // Cut short while it was first written: nothing had been changed.
      if (RemovePendingUpgrade(name) != plat::kDosOk) return false;
      LogIndented(run.log, "Unfinished upgrade record " + name + " was never complete; removed.");
      return true;
    case PendingRead::kRead: break;
  }
  // The run had committed, or had replaced USERINFO.DAT (its last step
  // before the commit): what the BBS has read holds, so the rest follows.
  const bool finish = p.state == kPendingCommitted ||
                      (p.replaceUserInfo && !plat::DosExists(UserInfoTempName(cfg.CATPATH)));
  isam::FileSet rbdata = nullptr;
  const Settled s = finish ? FinishUpgrade(run, p, rbdata) : UndoUpgrade(run, p, rbdata);
  (void)isam::UnlockAllFileSets();
  (void)isam::CloseAllFileSets();
  ResetBbsFiles(run.bbs);
  const std::string what = "Unfinished upgrade of " + p.USERNAME + " (" + p.PHONENUM + ") ";
  const char* verb = finish ? "finished" : "undone";
  if (s.ok() && RemovePendingUpgrade(name) == plat::kDosOk) {
    LogIndented(run.log, what + verb + ": " + SettledText(s));
    return true;
  }
  LogIndented(run.log, what + "not " + verb + " (" + (s.ok() ? "removing " + name : s.failed) +
                           "); tried again at the next run.");
  return false;
}

}  // namespace door
