/*
 * Carries a level upgrade into the user files of the three board types. Each upgrade opens and
 * locks the file set, finds the caller through key 1, reads the record, patches a few fixed
 * offsets and hands it to WriteUser, which stores record and moved keys in one engine unit. UserDb
 * carries the state between these steps: the search sets found, ReadUser fills record from it, and
 * failures counts across the retried steps. FlagMail runs later on the same open set, but works on
 * a record of its own.
 */
#include "door/bbs/user_db.h"

#include <algorithm>

#include "common/log_indent.h"
#include "common/rbdata.h"
#include "platform/le_bytes.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/dos_file.h"

namespace door {
namespace {

// A length-prefixed string at offset at of the record, cut to the record.
std::string FieldString(const std::vector<uint8_t>& r, std::size_t at) {
  // This test also keeps the subtraction below from wrapping. With 10 bytes, at 4 and a length
  // byte of 200, the result is cut to 10 - 4 - 1 = 5 characters.
  if (at >= r.size()) return {};
  const std::size_t n = std::min<std::size_t>(r[at], r.size() - at - 1);
  return std::string(reinterpret_cast<const char*>(r.data() + at + 1), n);
}

// The user record of the found number into the buffer (sized to the set's
// record length), retried on the shared failure budget.
isam::Status ReadUser(const BbsOutput& s, UserDb& db, std::size_t minLen, std::string_view failLine,
                      std::string_view finalLog) {
  int32_t len = 0;
  (void)isam::RecordLength(db.fs, len);  // 0 when it fails: the read below tells
  // The buffer has at least minLen bytes even when the length query fails or reports less, because
  // the upgrades patch fixed offsets without testing the size again. minLen 230 and len 0 give 230
  // zero bytes.
  db.record.assign(std::max<std::size_t>(minLen, len > 0 ? static_cast<std::size_t>(len) : 0), 0);
  const isam::Status read = RetryBbsStep(
      s, &db.failures, [&] { return isam::ReadRecord(db.fs, db.found, db.record.data()); },
      failLine, finalLog);
  // Only a successful read replaces the snapshot, which so keeps the stored values while record is
  // patched.
  if (read.Ok()) db.before = db.record;
  return read;
}

// Ends the run with the engine error of the key move that WriteUser gave up on.
BbsResult IndexFailed(const BbsOutput& s, isam::Status failed) {
  LogIndented(s, "Error Writing Index. ERROR = " + std::to_string(failed.Error()));
  return EndThroughShutdown(failed.Error());
}

// A key of the found record that moves with the record's new values.
struct KeyMove {
  int keyNo;
  // from is the entry to remove, to the one put in its place; both belong to the same record
  // number.
  std::string from, to;
  std::string progress;  // shown before the new key goes in
};

// The record written back with its key moves as one unit (isam/shared/unit.h), so
// that no stop, kill or failure leaves the record and its keys out of step,
// and the user file never takes a modified mark from it.  The unit is
// retried whole on the shared failure budget; a key move that fails is not
// retried: the index's end (IndexFailed).  The end carries the engine error.
BbsResult WriteUser(const BbsOutput& s, UserDb& db, std::string_view failLine,
                    std::string_view finalLog, const std::vector<KeyMove>& moves = {}) {
  // The hook is taken out of db before it is called, so it cannot run a second time, even after
  // returning false. FlagMail passes a fresh UserDb with no hook.
  if (db.beforeChange) {
    const auto hook = std::move(db.beforeChange);
    db.beforeChange = nullptr;  // once
    if (!hook(db)) return EndThroughShutdown();
  }
  // Set inside the unit and read in two places afterwards: by the last argument of RetryBbsStep,
  // to stop retrying, and by the choice of ending.
  bool keyFailed = false;
  const auto unitOfWrite = [&] {
    isam::Unit unit(db.fs);
    // A unit that did not begin has nothing to take back, so its status is returned directly and
    // counts as an ordinary failure.
    if (!unit.Began().Ok()) return unit.Began();
    if (const isam::Status w = isam::WriteRecord(db.fs, db.found, db.record.data()); !w.Ok())
      return unit.TakeBack(w);
    for (const KeyMove& m : moves) {
      // The old entry goes before the new one comes in. If either step fails, the record written
      // above is taken back too, so the file does not keep a new value under an old key.
      isam::Status k = isam::RemoveKey(db.fs, m.keyNo, db.found, m.from);
      if (k.Ok()) {
        if (!m.progress.empty()) ShowProgress(s, m.progress);
        k = isam::InsertKey(db.fs, m.keyNo, db.found, m.to);
      }
      if (!k.Ok()) {
        keyFailed = true;
        return unit.TakeBack(k);
      }
    }
    // A failed commit leaves keyFailed false, so the whole unit is tried again, record and keys
    // alike.
    return unit.Commit();
  };
  const isam::Status written =
      RetryBbsStep(s, &db.failures, unitOfWrite, failLine, finalLog, [&] { return keyFailed; });
  if (written.Ok()) return GoOn();
  return keyFailed ? IndexFailed(s, written) : EndThroughShutdown(written.Error());
}

// The caller is not in the user file: shown and logged, the door goes on.
// The key goes into the log as built (the activity log escapes its control
// bytes).
BbsResult UserNotFound(const BbsOutput& s, const std::string& key, isam::Status lookup) {
  const std::string err = std::to_string(lookup.Error());
  ShowLine(s, "Unable to find User in User Database ERROR = " + err);
  LogIndented(s, "FINDKEY ERROR " + err + "  KEY = " + key);
  return GoOn();
}

// Finds key 1 into db.found; not Ok when the caller is not on file.
isam::Status FindUser(UserDb& db, const std::string& key) {
  return isam::FindExact(db.fs, 1, db.found, key);
}

}  // namespace

// Moves the day count from 1600 to 1900 and keeps the low 16 bits: 109573 gives 0, 109574 gives 1,
// and 109572, the day before, wraps to 65535.
uint16_t WcDate(int32_t dayNumber) { return static_cast<uint16_t>(dayNumber - kDay1900); }

int32_t TodayDayNumber() {
  const plat::DateTime now = plat::Now();
  // Subtracting the day number of 1 January 1600 makes the result independent of where the
  // platform's own count starts.
  return static_cast<int32_t>(plat::DayNumber(now.year, now.month, now.day) -
                              plat::DayNumber(1600, 1, 1));
}

uint16_t NewLevel(const rb::RBCFGREC& cfg, const VerifiedCaller& ci) {
  std::string t = ci.longDistance ? cfg.LDLEVEL : cfg.UPGRADELEVEL;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // The empty test is needed because all_of is true for an empty string. A leading blank or a sign
  // also gives 0.
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  uint32_t v = 0;
  // Keeps 16 bits after each digit, so large numbers wrap: "65546" gives 10.
  for (char c : t) v = (v * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFF;
  return static_cast<uint16_t>(v);
}

// The minimum sizes are tested before any fixed offset is read. A record that is too short gives
// the same answer as a board without a moving key: keyNo 0.
MovedKey MovedKeyOf(rb::BBSTYPE board, const std::vector<uint8_t>& r) {
  switch (board) {
    case rb::BBSTYPE::WC2X:
      if (r.size() < kWc2MinRecord) return {};
      return {kWc2LevelKey,
              rb::Wc2LevelKey(plat::le::GetU16(r.data() + kWc2LevelAt), FieldString(r, kWc2NameAt))};
    case rb::BBSTYPE::WC3X:
      if (r.size() < kWc3MinRecord) return {};
      return {kWc3ExpireKey, isam::WordToKey(plat::le::GetU16(r.data() + kWc3ExpireAt))};
    case rb::BBSTYPE::PROBOARD: return {};
  }
  return {};
}

BbsResult OpenUserDb(const rb::RBCFGREC& cfg, const BbsOutput& s, isam::FileSet& fs,
                     std::string_view base) {
  if (BbsResult r = OpenBbsDatabase(cfg.PROTTYPE, s, fs, std::string(base), "User"); !r.GoOn())
    return r;
  ShowProgress(s, "Locking User DataBase");
  // A count of its own, so failed locks use up nothing of the budget in UserDb.
  int failures = 0;
  const isam::Status locked = RetryBbsStep(
      s, &failures, [&] { return isam::LockFileSet(fs); }, "Error Locking User Database ERROR = ",
      rb::IndentForLog("Error Locking User Database Record. ERROR = "));
  if (!locked.Ok()) return EndThroughShutdown(locked.Error());
  return GoOn();
}

BbsResult UpgradeWildcat2(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci) {
  if (BbsResult r = OpenUserDb(cfg, s, db.fs, cfg.USERPATH + "USERFILE"); !r.GoOn()) return r;
  const std::string key = UserNameKey(ci.USERNAME, rb::kWc2NameKeyBytes);
  if (const isam::Status found = FindUser(db, key); !found.Ok()) return UserNotFound(s, key, found);
  // The read and the write below share this one budget, so failed reads leave fewer tries for the
  // write.
  db.failures = 0;
  if (const isam::Status read =
          ReadUser(s, db, kWc2MinRecord, "Error Reading Wildcat User Record. ERROR = ",
                   rb::IndentForLog("Error Reading Wildcat User Record. ERROR = "));
      !read.Ok())
    return EndThroughShutdown(read.Error());
  const uint16_t level = NewLevel(cfg, ci);
  plat::le::PutU16(db.record.data() + kWc2LevelAt, level);
  // DAYSTOMEMO 0 leaves the stored date as it was. The value is the full 32-bit day count from
  // 1600, not a WcDate.
  if (cfg.DAYSTOMEMO != 0) {
    plat::le::PutU32(db.record.data() + kWc2DateAt,
                 static_cast<uint32_t>(TodayDayNumber() + cfg.DAYSTOMEMO));
  }
  ShowProgress(s, "Writing User Record # " + std::to_string(db.found));
  const std::string name = FieldString(db.record, kWc2NameAt);
  // db.record already holds the new level here, so the key to remove is built from ci.LEVEL. The
  // name part is the same in both keys.
  const KeyMove levelKey{kWc2LevelKey, rb::Wc2LevelKey(ci.LEVEL, name), rb::Wc2LevelKey(level, name),
                         "Writing User Index for user # " + std::to_string(db.found)};
  if (BbsResult written =
          WriteUser(s, db, "Error Writing Wildcat User Record. ERROR = ",
                    rb::IndentForLog("Error Writing Wildcat User Record. ERROR = "), {levelKey});
      !written.GoOn())
    return written;
  return GoOn();
}

BbsResult UpgradeWildcat3(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci, bool* changed) {
  *changed = false;
  // With nothing to change the user file is not even opened. This and a caller not on file both
  // return GoOn with *changed false, so the result alone does not tell whether a record was
  // written.
  if (ci.EXPIREDATE == 0 && ci.EXTRADAYS == 0 && !cfg.ADD_PHONE) return GoOn();
  if (BbsResult r = OpenUserDb(cfg, s, db.fs, cfg.USERPATH + "ALLUSERS"); !r.GoOn()) return r;
  const std::string key = Wc3NameKey(ci.USERNAME);
  if (const isam::Status found = FindUser(db, key); !found.Ok()) return UserNotFound(s, key, found);
  db.failures = 0;
  if (const isam::Status read =
          ReadUser(s, db, kWc3MinRecord, "Error Reading Wildcat User Record. ERROR = ",
                   rb::IndentForLog("Error Reading Wildcat User Record. ERROR = "));
      !read.Ok())
    return EndThroughShutdown(read.Error());
  const int32_t today = TodayDayNumber();
  uint8_t* r = db.record.data();
  if (ci.EXTRADAYS != 0) {
    // The cast makes large values negative: 65535 counts as -1 and stores yesterday's date.
    plat::le::PutU16(r + kWc3DateAt, WcDate(today + static_cast<int16_t>(ci.EXTRADAYS)));
  }
  if (cfg.ADD_PHONE) {
    PutLengthString(r + kWc3PhoneAt, ci.PHONENUM, kWc3PhoneMax);
  }
  // The old date must be read before the next lines overwrite it, since key 3 is removed by that
  // value.
  const uint16_t oldExpire = plat::le::GetU16(r + kWc3ExpireAt);
  const uint16_t newExpire = WcDate(today + static_cast<int16_t>(ci.EXPIREDATE));
  if (ci.EXPIREDATE != 0) plat::le::PutU16(r + kWc3ExpireAt, newExpire);
  ShowProgress(s, "Writing User Record # " + std::to_string(db.found));
  std::vector<KeyMove> moves;
  // Without a new expiration date the list stays empty and the unit writes the record alone.
  if (ci.EXPIREDATE != 0) {
    moves.push_back({kWc3ExpireKey, isam::WordToKey(oldExpire), isam::WordToKey(newExpire),
                     "Writing User Index for user # " + std::to_string(db.found)});
  }
  if (BbsResult written =
          WriteUser(s, db, "Error Writing Wildcat User Record. ERROR = ",
                    rb::IndentForLog("Error Writing Wildcat User Record. ERROR = "), moves);
      !written.GoOn())
    return written;
  *changed = true;
  return GoOn();
}

BbsResult UpgradeProBoard(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci) {
  db.failures = 0;
  if (BbsResult r = OpenUserDb(cfg, s, db.fs, cfg.USERPATH + "PROUSERS"); !r.GoOn()) return r;
  const std::string key = ProBoardNameKey(ci.USERNAME);
  if (const isam::Status found = FindUser(db, key); !found.Ok()) return UserNotFound(s, key, found);
  ShowProgress(s, "Reading User Record # " + std::to_string(db.found));
  if (const isam::Status read =
          ReadUser(s, db, kPbMinRecord, "Error Reading ProBoard User Record. ERROR = ",
                   "Error Reading ProBoard User Record. ERROR = ");
      !read.Ok())
    return EndThroughShutdown(read.Error());
  plat::le::PutU16(db.record.data() + kPbLevelAt, NewLevel(cfg, ci));
  ShowProgress(s, "Writing User Record # " + std::to_string(db.found));
  // No key moves are passed: the level is not part of the name key the caller was found by.
  if (BbsResult written = WriteUser(s, db, "Error Writing ProBoard User Record. ERROR = ",
                                    "Error Writing ProBoard User Record. ERROR = ");
      !written.GoOn())
    return written;
  return GoOn();
}

BbsResult FlagMail(const BbsOutput& s, UserDb& db, std::string_view name, int conf) {
  isam::RecNo rec = 0;
  // Unlike in the upgrades, a name that is not on file ends the run.
  if (const isam::Status found = isam::FindExact(db.fs, 1, rec, Wc3NameKey(name)); !found.Ok()) {
    Log(s, "Unable to Send Mail to " + std::string(name));
    return EndThroughShutdown(found.Error());
  }
  // A second UserDb on the same open set keeps the caller's found and record untouched while the
  // sysop's record is worked on.
  UserDb sysop;
  sysop.fs = db.fs;
  sysop.found = rec;
  if (const isam::Status read =
          ReadUser(s, sysop, kWc3MinRecord, "Error Reading Wildcat User Record. ERROR = ",
                   rb::IndentForLog("Error Reading Wildcat User Record. ERROR = "));
      !read.Ok())
    return EndThroughShutdown(read.Error());
  uint8_t* flags = sysop.record.data() + kWc3ConfFlagsAt + 4 * static_cast<std::size_t>(conf);
  // Or-ing the bit in keeps the conference's other flags: 0x0001 becomes 0x0201.
  plat::le::PutU16(flags, plat::le::GetU16(flags) | kNewMailFlag);
  // Here the write gets a fresh budget, whatever the read used up.
  sysop.failures = 0;
  if (BbsResult written = WriteUser(s, sysop, "Error Updating Sysop User Record. ERROR = ",
                                    rb::IndentForLog("Error Updating Sysop User Record. ERROR = "));
      !written.GoOn())
    return written;
  // Without this copy, a later write from db.record would put the old flags back.
  if (sysop.found == db.found) db.record = sysop.record;  // the caller is the sysop
  return GoOn();
}

}  // namespace door
