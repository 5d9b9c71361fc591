// Mail to the sysop in the Wildcat! 3.x message base (conference 0, the
// file set MSG000 of the conference's message directory, variable-length
// records in 512-byte sections).
//
// Message record (the door's message buffer, kMessageBytes): a 247-byte
// header, then the text; every header byte not listed is 0.
//     0  4  status 0              4  16-bit message number (set when stored)
//     6     from, length byte + up to 36      54  to, length byte + up to 36
//   102     subject, length byte + up to 72  175  16-bit WcDate date
//   177  32-bit seconds since midnight       181, 183, 185  16-bit 65535
//   187  16-bit flags (0x0003)               189  16-bit replied-to number
//   193  16-bit text length                  247  text: lines ended by CR,
//                                                 the last one by CR and ^Z
// Status record (record 1, read and written as a fixed 512-byte record):
//     4 lowest number in use, 6 highest number used, 8 messages (key 1
//     entries less key 6 entries), 10 carried over, 506 12, 508 0.
// Keys: 1 WordToKey(number); 2 ShortNameKey(from)+number; 3 ShortNameKey(to)
// +number; 4 replied-to+number (number+0 when no reply); 5 as 3 while flag
// 0x0002 is set and 0x0004 clear; 6 number while flag 0x0200 is set.
//
// Locking: the message set is locked around each status update and each
// store; a lock conflict (class kRetry) is retried once a second, up to
// kMailLockRetries times, with "Lock retry #n" at the top right of the local
// screen.  The fatal failures (status record, base full, insertions, a lock
// that stays in conflict) come back as BbsEnd::kMailFatal for the door.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "door/bbs/bbs_io.h"
#include "door/bbs/user_db.h"
#include "isam/engine.h"
#include "platform/screen.h"

namespace door {

inline constexpr std::size_t kMessageBytes = 12248;
inline constexpr std::size_t kMsgHeaderBytes = 247;
inline constexpr std::size_t kMsgNumberAt = 4;
inline constexpr std::size_t kMsgFromAt = 6;
inline constexpr std::size_t kMsgToAt = 54;
inline constexpr std::size_t kMsgSubjectAt = 102;
inline constexpr std::size_t kMsgDateAt = 175;
inline constexpr std::size_t kMsgTimeAt = 177;
inline constexpr std::size_t kMsgFlagsAt = 187;
inline constexpr std::size_t kMsgReplyAt = 189;
inline constexpr std::size_t kMsgTextLenAt = 193;
inline constexpr std::size_t kMsgStatusBytes = 512;
inline constexpr int kMsgKeys = 6;
inline constexpr int kMailLockRetries = 20;
inline constexpr uint32_t kMailLockRetryMs = 1000;
inline constexpr uint8_t kLockIndicatorAttr = 0x1F;
inline constexpr std::string_view kMailFatalFile = "RBLOG.DAT";

// The lines of the two messages, each cut to 80 characters.
void BuildVerifiedMail(uint8_t* buf, std::string_view sysop, std::string_view user,
                       std::string_view oldLevel, std::string_view newLevel,
                       std::string_view phone);
void BuildConflictMail(uint8_t* buf, std::string_view sysop, std::string_view bad,
                       std::string_view good, std::string_view phone);

std::string ShortNameKey(std::string_view name);
// Key keyNo (1..6) of a message record; empty when the message has none.
std::string MsgKey(const uint8_t* msg, int keyNo);
// The stored length of a message record: header + text length.
uint16_t MessageLength(const uint8_t* msg);

// The message base of a run (BbsFiles) and the lock bookkeeping of the mail
// code: which kinds of lock it holds, the indicator's saved screen area
// while a lock in conflict is retried.
struct MailBase {
  isam::FileSet fs = nullptr;
  bool held[3] = {false, false, false};  // MSG, USER, FILE
  bool indicatorShown = false;
  std::vector<plat::Cell> savedArea;
  std::string kindName;   // of the lock being retried
  std::string fatalFile;  // where the fatal end's line goes ("" until PostMail set it)
};

// Stores the buffered message in conference 0 (msgDir + "MSG000", opened
// into mail), adds one to the NODEINFO.DAT counters and flags the
// recipient's mail (the Wildcat! 3.x user file, users, must be open and
// locked, OpenUserDb).  Nothing on other board types.
BbsResult PostMail(const rb::RBCFGREC& cfg, const BbsOutput& s, MailBase& mail, UserDb& users,
                   std::string_view msgDir, const uint8_t* buf);

// Appends the fatal failure's line to mail.fatalFile (RBLOG.DAT in the
// current directory when PostMail did not get that far; created when
// missing).
void WriteMailFatal(const MailBase& mail, uint16_t error, std::string_view text);

}  // namespace door
