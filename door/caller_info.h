// CallerInfo: the door's record of the caller on line and of the
// classification of the caller's number.
//
// Ownership: one per run (door/run.h), cleared and filled by the drop-file
// readers (dropfile.h), its classification fields written by Classify and
// the level lookup (classify.h), PHONENUM replaced by the number the caller
// confirms in the intro dialogue (intro.h).  Everything else only reads it.
//
// Invariants kept by the code that fills it:
//  * every string holds at most kMaxField characters (drop-file lines are
//    cut there as they are read);
//  * DIALNUM holds at most kMaxDialNum characters, TIMELEFT at most
//    kMaxTimeLeft;
//  * LD and LLD are never both true; a long-distance caller is one with
//    either set (IsLongDistance);
//  * NEWLEV is never set by any part of the door and stays 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace door {

inline constexpr std::size_t kMaxField = 255;   // length-byte string limit
inline constexpr std::size_t kMaxDialNum = 20;  // DIALNUM
inline constexpr std::size_t kMaxTimeLeft = 3;  // TIMELEFT

struct CallerInfo {
  std::string USERNAME;   // caller's name
  std::string WHEREFROM;  // where the caller lives (DOOR.SYS only)
  std::string PHONENUM;   // expected as AAA-PPP-NNNN
  std::string PASSWORD;   // caller's BBS password
  bool COLOR = false;     // caller uses colour (ANSI)
  uint16_t LEVEL = 0;     // security level as a number
  std::string LEVELSTR;   // level as text / Wildcat! 3.x profile name
  uint16_t NEWLEV = 0;    // never set; stays 0
  std::string NEWLEVSTR;  // Wildcat! 3.x profile after verification
  uint8_t COMPORT = 0;    // 1..4; 0 = caller at the local keyboard
  int32_t NODEID = 0;     // BBS node number
  uint16_t BAUDRATE = 0;  // speed the serial port is opened at
  int32_t RECNUM = 0;     // caller's record number in the BBS user file

  // Classification of PHONENUM (Classify, level lookup).
  std::string DIALNUM;    // the number the door will dial (<= 20)
  bool METRO = false;     // neighbouring area code dialled locally
  bool LLD = false;       // local area code, prefix not a local exchange
  bool LD = false;        // area code not a local one
  uint16_t PREFIXPOS = 0; // VALIDPREFIXES row (1..200) that matched, 0 none
  bool TOLL = false;      // TOLLCALL of that row
  bool BADAREA = false;   // area code in an INVALIDAREA range
  bool REVERIFY = false;  // profile found in REVALLEV, not SECLEV
  uint16_t EXPIREDATE = 0;  // EXPIREDATE of the matched level row
  uint16_t EXTRADAYS = 0;   // EXTRADAYS of the matched level row
  std::string TIMELEFT;     // TIMELEFT of the matched level row (<= 3)

  bool IsLongDistance() const { return LD || LLD; }
};

// Resets a record to zeros and empty strings.
inline void ClearCaller(CallerInfo& ci) { ci = CallerInfo{}; }

}  // namespace door
