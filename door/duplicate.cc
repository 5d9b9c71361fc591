#include "door/duplicate.h"

#include <algorithm>
#include <array>

#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs_ending.h"
#include "door/duplicate_mail.h"
#include "door/run.h"
#include "door/screenfile.h"
#include "door/shutdown.h"
#include "platform/ascii.h"

namespace door {
namespace {

constexpr std::string_view kGotchaScreen = "GOTCHA";
constexpr std::size_t kSevenDigitsFirst = 4;   // "-PPP-NNNN" starts here (1-based)
constexpr std::size_t kSevenDigitsLen = 9;     // characters 4 to 12

bool IsDecimal(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The owner of a number that RbdataHasNumber found.  A record that cannot
// be read back (another node removed it meanwhile, or a read error) gives an
// empty owner: the number still counts as taken.
StoredNumber ReadStored(Run& run, const std::string& phone) {
  StoredNumber out;
  rb::RBDATAREC r;
  if (!rb::RbdataFindOwner(run.rbdata, phone, &r, RbdataOutputOf(run)).Ok()) return out;
  out.PHONENUMBER = r.PHONENUMBER;
  out.NAME = r.NAME;
  return out;
}

// The candidate as its packed key reads back, without the key's padding.
std::string ReadBack(const std::string& key) {
  std::string s = isam::UnpackKey6(key);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The number is on file.  A lookup that fails (a lock another node keeps
// beyond the retries, a read error) ends the run: the number cannot be
// taken as free.
bool Present(Run& run, const std::string& phone) {
  bool has = false;
  if (const isam::Status looked = rb::RbdataHasNumber(run.rbdata, phone, has, RbdataOutputOf(run));
      !looked.Ok()) {
    LogIndented(run.log, "Error Reading RB Database. ERROR = " + std::to_string(looked.Error()));
    Shutdown(run);
  }
  return has;
}

bool Reverification(Run& run, const CallerInfo& ci) {
  if (!Present(run, ci.PHONENUM)) {
    LogIndented(run.log, "Phone Number not in Database, Processing Reverification");
    return true;
  }
  const StoredNumber s = ReadStored(run, ci.PHONENUM);
  LogIndented(run.log, "Phonenumber exists in Database, Processing Reverification");
  LogIndented(run.log, "PHONENUMBER = " + s.PHONENUMBER + " NAME = " + s.NAME);
  if (plat::AsciiUpper(ci.USERNAME) == plat::AsciiUpper(s.NAME)) return true;
  ConflictPath(run, ci, s.NAME);
  return false;
}

// The same seven digits under each local area code; true when one is stored.
bool SevenDigitsTaken(Run& run, const CallerInfo& ci) {
  const std::string tail = ci.PHONENUM.size() >= kSevenDigitsFirst
                               ? ci.PHONENUM.substr(kSevenDigitsFirst - 1, kSevenDigitsLen)
                               : std::string();
  for (const rb::ACODEREC& row : run.cfg.AREACODE) {
    if (!IsDecimal(row.ACODE)) continue;
    const std::string candidate = row.ACODE + tail;
    run.console.SysopStr("Checking ... " + ReadBack(rb::PhoneKey(candidate)));
    if (!Present(run, candidate)) {
      run.console.SysopLine("");
      continue;
    }
    run.console.SysopLine(" Found!!");
    const StoredNumber s = ReadStored(run, candidate);
    LogIndented(run.log, ci.USERNAME + " attemped to use an existing Phonenumber " + ci.PHONENUM);
    LogIndented(run.log, "this phone number belongs to " + s.NAME + " : " + s.PHONENUMBER);
    ConflictPath(run, ci, s.NAME);
    return true;
  }
  return false;
}

bool FirstVerification(Run& run, const CallerInfo& ci) {
  if (Present(run, ci.PHONENUM)) {
    const StoredNumber s = ReadStored(run, ci.PHONENUM);
    LogIndented(run.log, ci.USERNAME + " attempted to use an existing Phone number " + ci.PHONENUM);
    LogIndented(run.log, "This Phone number belongs to " + s.NAME + " : " + s.PHONENUMBER);
    ConflictPath(run, ci, s.NAME);
    return false;
  }
  return !SevenDigitsTaken(run, ci);
}

}  // namespace

bool DuplicateCheck(Run& run, const CallerInfo& ci) {
  return ci.REVERIFY ? Reverification(run, ci) : FirstVerification(run, ci);
}

void ConflictPath(Run& run, const CallerInfo& ci, std::string_view ownerName) {
  const rb::RBCFGREC& cfg = run.cfg;
  Console& con = run.console;
  ComposeConflictMail(run, ci.USERNAME, ownerName, ci.PHONENUM);
  if (ScreenExists(run, kGotchaScreen)) {
    ShowScreen(run, kGotchaScreen);
  } else {
    con.SendLine("Sorry, the phone number that you are using is in use by ");
    con.SendLine("someone else on this BBS.");
    con.SendLine("");
  }
  con.SendLine("Press Enter to return to " + cfg.BOARDNAME);
  (void)con.InputLine();
  // The user file is opened for the mail alone (the sysop's new-mail flag),
  // and mail goes out on Wildcat! 3.x only: the other boards have no
  // ALLUSERS to open.
  if (cfg.BOARDTYPE != rb::BBSTYPE::WC3X) return;
  OpenConflictUserFile(run);
  if (cfg.GOTCHA_MSG) SendConflictMail(run);
}

}  // namespace door
