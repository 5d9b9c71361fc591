#include "door/duplicate.h"

#include <algorithm>
#include <array>

#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/console/console.h"
#include "door/duplicate_mail.h"
#include "door/sysop_screen.h"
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
StoredNumber ReadStored(isam::FileSet rbdata, const std::string& phone) {
  StoredNumber out;
  rb::RBDATAREC r;
  if (!rb::RbdataFindOwner(rbdata, phone, &r, DoorRbdataOutput())) return out;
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
bool Present(isam::FileSet rbdata, const std::string& phone) {
  const bool has = rb::RbdataHasNumber(rbdata, phone, DoorRbdataOutput());
  if (!isam::EngineOK) {
    LogIndented("Error Reading RB Database. ERROR = " + std::to_string(isam::EngineError));
    Shutdown();
  }
  return has;
}

bool Reverification(const rb::RBCFGREC& cfg, const CallerInfo& ci, isam::FileSet rbdata) {
  if (!Present(rbdata, ci.PHONENUM)) {
    LogIndented("Phone Number not in Database, Processing Reverification");
    return true;
  }
  const StoredNumber s = ReadStored(rbdata, ci.PHONENUM);
  LogIndented("Phonenumber exists in Database, Processing Reverification");
  LogIndented("PHONENUMBER = " + s.PHONENUMBER + " NAME = " + s.NAME);
  if (plat::AsciiUpper(ci.USERNAME) == plat::AsciiUpper(s.NAME)) return true;
  ConflictPath(cfg, ci, s.NAME);
  return false;
}

// The same seven digits under each local area code; true when one is stored.
bool SevenDigitsTaken(const rb::RBCFGREC& cfg, const CallerInfo& ci, isam::FileSet rbdata) {
  const std::string tail = ci.PHONENUM.size() >= kSevenDigitsFirst
                               ? ci.PHONENUM.substr(kSevenDigitsFirst - 1, kSevenDigitsLen)
                               : std::string();
  for (const rb::ACODEREC& row : cfg.AREACODE) {
    if (!IsDecimal(row.ACODE)) continue;
    const std::string candidate = row.ACODE + tail;
    SysopStr("Checking ... " + ReadBack(rb::PhoneKey(candidate)));
    if (!Present(rbdata, candidate)) {
      SysopLine("");
      continue;
    }
    SysopLine(" Found!!");
    const StoredNumber s = ReadStored(rbdata, candidate);
    LogIndented(ci.USERNAME + " attemped to use an existing Phonenumber " + ci.PHONENUM);
    LogIndented("this phone number belongs to " + s.NAME + " : " + s.PHONENUMBER);
    ConflictPath(cfg, ci, s.NAME);
    return true;
  }
  return false;
}

bool FirstVerification(const rb::RBCFGREC& cfg, const CallerInfo& ci, isam::FileSet rbdata) {
  if (Present(rbdata, ci.PHONENUM)) {
    const StoredNumber s = ReadStored(rbdata, ci.PHONENUM);
    LogIndented(ci.USERNAME + " attempted to use an existing Phone number " + ci.PHONENUM);
    LogIndented("This Phone number belongs to " + s.NAME + " : " + s.PHONENUMBER);
    ConflictPath(cfg, ci, s.NAME);
    return false;
  }
  return !SevenDigitsTaken(cfg, ci, rbdata);
}

}  // namespace

const rb::RbdataOutput& DoorRbdataOutput() {
  static const rb::RbdataOutput out{
      [](std::string_view line) { WriteLog(line); },
      [](std::string_view line) { SendLine(line); },
      [](std::string_view line) { LocalLine(line); },
  };
  return out;
}

isam::FileSet& TheRbdata() {
  static isam::FileSet rbdata = nullptr;
  return rbdata;
}

bool DuplicateCheck(const rb::RBCFGREC& cfg, const CallerInfo& ci, isam::FileSet rbdata) {
  return ci.REVERIFY ? Reverification(cfg, ci, rbdata) : FirstVerification(cfg, ci, rbdata);
}

bool DuplicateCheck() { return DuplicateCheck(rb::TheConfig(), TheCaller(), TheRbdata()); }

void ConflictPath(const rb::RBCFGREC& cfg, const CallerInfo& ci, std::string_view ownerName) {
  ComposeConflictMail(ci.USERNAME, ownerName, ci.PHONENUM);
  if (ScreenExists(kGotchaScreen)) {
    ShowScreen(kGotchaScreen);
  } else {
    SendLine("Sorry, the phone number that you are using is in use by ");
    SendLine("someone else on this BBS.");
    SendLine("");
  }
  SendLine("Press Enter to return to " + cfg.BOARDNAME);
  (void)InputLine();
  // The user file is opened for the mail alone (the sysop's new-mail flag),
  // and mail goes out on Wildcat! 3.x only: the other boards have no
  // ALLUSERS to open.
  if (cfg.BOARDTYPE != rb::BBSTYPE::WC3X) return;
  OpenConflictUserFile(cfg);
  if (cfg.GOTCHA_MSG) SendConflictMail(cfg);
}

}  // namespace door
