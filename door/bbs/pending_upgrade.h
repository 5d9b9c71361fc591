// The pending-upgrade record: what one node's level upgrade is about to
// change in the BBS's files, written before the first change and removed
// after the last, so that a run cut off in between (killed, hung up on, a
// failed write) is finished or undone by the node's next run.
//
// File: DATPATH + "RBPEND." + the node number (as the activity log is
// named; 8.3, the extension cut to three digits as DOS does).  Nothing of
// the BBS reads it.  All integers little-endian:
//
//   offset  size
//        0     8  magic "RBPEND" 1Ah 01h (the last byte is the layout's version)
//        8     1  state: 'P' prepared (nothing is final yet), 'C' committed
//                 (the upgrade holds; only the sysop's mail may be missing)
//        9     1  flags: 01h store the number in RBDATA, 02h the user record
//                 changes, 04h USERINFO.DAT is replaced (Wildcat! 3.x),
//                 08h the sysop is mailed (Wildcat! 3.x)
//       10     4  length of the body
//       14     4  CRC-32 of the flags byte and the body
//       18     -  body: fields one after another, each a 16-bit length and
//                 that many bytes, in this order:
//                   USERNAME, PHONENUM, date verified (2 bytes: the RBDATA
//                   record's), the user file set's name, the user record's
//                   number (4 bytes), the record before and after the
//                   change, the moved key's number (2 bytes; 0: none), the
//                   moved key before and after, the mail's message record,
//                   the mail's message directory
//
// The state byte is the only byte ever rewritten in place, and it is not
// covered by the CRC: a record cut short while it was first written fails
// the CRC and counts as never written (nothing had been changed yet).
//
// Everything here reports (DOS error numbers); the door decides.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace door {

inline constexpr char kPendingPrepared = 'P';
inline constexpr char kPendingCommitted = 'C';

struct PendingUpgrade {
  char state = kPendingPrepared;
  bool storeNumber = false;    // RBDATA gets PHONENUM with USERNAME
  bool changeUser = false;     // the user record changes (userSet, recNo, before, after)
  bool replaceUserInfo = false;  // USERINFO.$$$ replaces USERINFO.DAT
  bool mailSysop = false;      // message is posted to the sysop
  std::string USERNAME;
  std::string PHONENUM;
  uint16_t dateVerified = 0;
  std::string userSet;         // as the door opened it (USERPATH + base name)
  int32_t recNo = 0;
  std::vector<uint8_t> before, after;
  uint16_t keyNo = 0;          // the key that moves with the record; 0: none
  std::string keyBefore, keyAfter;
  std::vector<uint8_t> message;  // the message record (header and text)
  std::string messageDir;
};

// DATPATH + "RBPEND." + node, as given (no separator added).
std::string PendingUpgradeName(std::string_view datpath, int32_t node);

// The file's bytes, and back; Decode is false for anything that is not a
// whole record of this layout (a record cut short, another file).
std::string EncodePendingUpgrade(const PendingUpgrade& p);
bool DecodePendingUpgrade(std::string_view bytes, PendingUpgrade* p);

// Writes the record (replacing any file of the name) and commits it to the
// disk before returning.
plat::DosErr WritePendingUpgrade(const std::string& name, const PendingUpgrade& p);
// Rewrites the state byte in place and commits it.
plat::DosErr MarkPendingUpgrade(const std::string& name, char state);
// Reads the record into *p.  kNone: no file; kUnreadable: a file that is no
// whole record (cut short while it was first written: nothing had been
// changed); kFailed: the file could not be read (*err says why).
enum class PendingRead : uint8_t { kNone, kRead, kUnreadable, kFailed };
PendingRead ReadPendingUpgrade(const std::string& name, PendingUpgrade* p, plat::DosErr* err);
plat::DosErr RemovePendingUpgrade(const std::string& name);

}  // namespace door
