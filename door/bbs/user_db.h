// The BBS's user databases as the level upgrade changes them: Wildcat! 2.x
// USERFILE, Wildcat! 3.x ALLUSERS and the ProBoard PROUSERS file set, all of
// the engine's format, opened shared and locked for the rest of the run.
//
// Fields the door changes (the rest of each record belongs to the BBS and is
// written back as read; the record length is the one the data file declares):
//
//   Wildcat! 2.x  (USERFILE)
//     offset   4  user name, length byte + characters
//     offset 216  32-bit signed day number (1 Jan 1600 = 0): today + DAYSTOMEMO
//     offset 228  16-bit security level: the new level
//     key 1 UserNameKey(name, 23); key 2 WordToKey(level) + UserNameKey(name, 5)
//     (the key builders and their fields: common/bbs_user_keys.h)
//   Wildcat! 3.x  (ALLUSERS)
//     offset  92  phone, length byte + up to 15 characters (ADD_PHONE)
//     offset 804  16-bit WcDate expiration date, indexed by key 3
//     offset 806  16-bit WcDate date: today + EXTRADAYS
//     offset 870 + 4c  16-bit flags of conference c (0x0200: new mail)
//     key 1 PackKey6(LastFirst(name) NUL-padded to 30, 19); key 3 WordToKey(804)
//   ProBoard      (PROUSERS)
//     offset 132  16-bit security level; key 1 the upper-cased name (<= 30)
//
// A user record is written back together with the keys that move with it
// (key 2 on Wildcat! 2.x, key 3 on Wildcat! 3.x) as one unit of the engine:
// the record and its keys change together or not at all, whatever stops the
// door, and the user file never takes a modified mark from the door.
//
// Every routine here reports: it logs its lines, shows its screen lines
// through the BbsOutput and returns how the run goes on.  The progress lines
// name the record read and written as the key search found it, not the drop
// file's RECNUM, which is stale when the BBS has moved the user.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user_keys.h"
#include "common/config.h"
#include "door/bbs/bbs_io.h"
#include "isam/engine.h"

namespace door {

inline constexpr std::size_t kWc2NameAt = rb::kBbsNameAt;
inline constexpr std::size_t kWc2DateAt = 216;
using rb::kWc2LevelAt;
inline constexpr std::size_t kWc2MinRecord = 230;
inline constexpr std::size_t kWc3PhoneAt = 92;
inline constexpr std::size_t kWc3PhoneMax = 15;
using rb::kWc3ExpireAt;
inline constexpr std::size_t kWc3DateAt = 806;
inline constexpr std::size_t kWc3ConfFlagsAt = 870;
inline constexpr std::size_t kWc3MinRecord = 872;
inline constexpr std::size_t kPbLevelAt = 132;
inline constexpr std::size_t kPbMinRecord = 134;
using rb::kPbNameKeyMax;
inline constexpr uint16_t kNewMailFlag = 0x0200;
using rb::kWc2LevelKey;
using rb::kWc3ExpireKey;
inline constexpr int32_t kDay1900 = 109573;  // day number of 1 January 1900

// What the upgrade needs to know of the verified caller (the door fills it
// from its caller record).
struct VerifiedCaller {
  std::string USERNAME;
  std::string PHONENUM;
  uint16_t LEVEL = 0;        // the level before the upgrade
  int32_t RECNUM = 0;        // the drop file's user record number
  bool longDistance = false; // LD or LLD
  uint16_t EXPIREDATE = 0;   // of the matched level row
  uint16_t EXTRADAYS = 0;
};

// Name keys (common/bbs_user_keys.h) and dates.
using rb::LastFirst;
using rb::UserNameKey;
using rb::ProBoardNameKey;
using rb::Wc3NameKey;
uint16_t WcDate(int32_t dayNumber);
int32_t TodayDayNumber();  // the system date, 1 January 1600 = day 0
// The new level: LDLEVEL for a long-distance caller, else UPGRADELEVEL, as a
// decimal number (trailing blanks removed; anything else gives 0).
uint16_t NewLevel(const rb::RBCFGREC& cfg, const VerifiedCaller& ci);

// The user database of a run (BbsFiles): the open set (kept for the mail
// step) and the record buffer of the found user.
struct UserDb {
  isam::FileSet fs = nullptr;
  std::vector<uint8_t> record;
  isam::RecNo found = 0;
  int failures = 0;
  std::vector<uint8_t> before;  // the record as last read, before any change
  // Runs once, just before the upgrade's first write to the user file, with
  // record holding what is about to be written; false: nothing is written
  // and the upgrade ends (the hook has logged why).
  std::function<bool(const UserDb&)> beforeChange;
};

// The key that moves when the upgrade changes a record: Wildcat! 2.x key 2
// (the level and the name), Wildcat! 3.x key 3 (the expiration date); none
// (keyNo 0) on ProBoard.  As built from the record's own fields.
struct MovedKey {
  int keyNo = 0;
  std::string key;
};
MovedKey MovedKeyOf(rb::BBSTYPE board, const std::vector<uint8_t>& record);

// Opens base + ".DAT" (PROTTYPE chooses the open) and locks it, each retried.
BbsResult OpenUserDb(const rb::RBCFGREC& cfg, const BbsOutput& s, isam::FileSet& fs,
                     std::string_view base);

// The board-specific upgrades, on the run's user database db (opened here
// when it is not open yet).  A caller not found by key 1 is logged and
// skipped (GoOn): the number is stored all the same.
BbsResult UpgradeWildcat2(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci);
// The Wildcat! 3.x upgrade of the user record (the USERINFO.DAT rewrite and
// the mail are the door's).  *changed: the user file was worked on (the mail
// may go out).
BbsResult UpgradeWildcat3(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci, bool* changed);
BbsResult UpgradeProBoard(const rb::RBCFGREC& cfg, const BbsOutput& s, UserDb& db,
                          const VerifiedCaller& ci);

// Sets the new-mail flag of conference conf in the Wildcat! 3.x user record
// of name, in db's user set (opened by OpenUserDb).
BbsResult FlagMail(const BbsOutput& s, UserDb& db, std::string_view name, int conf);

}  // namespace door
