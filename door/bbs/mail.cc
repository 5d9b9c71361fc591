/*
 * Composes two kinds of sysop mail in a fixed-size buffer and stores such a buffer in the message
 * base. Posting opens the file set, locks it, takes the next number from the status record,
 * inserts the record and its keys as one unit, then updates the node counters and the recipient's
 * mail flag. MailBase carries the open file set and the lock flags between the helpers, so a
 * helper called under a caller's lock neither takes nor releases it. Lock, status and posting
 * helpers return an empty optional to go on, or the result that must end the run.
 */
#include "door/bbs/mail.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "platform/le_bytes.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "isam/varrec.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "platform/retry.h"
#include "platform/screen.h"

namespace door {
namespace {

namespace le = plat::le;

constexpr std::size_t kMaxLine = 80;
constexpr std::size_t kFromMax = 36;
constexpr std::size_t kSubjectMax = 72;
constexpr uint16_t kBbsWord = 65535;
constexpr uint16_t kFlagsWritten = 0x0003;
constexpr uint16_t kFlagPrivate = 0x0002;
constexpr uint16_t kFlagReceived = 0x0004;
constexpr uint16_t kFlagDeleted = 0x0200;
constexpr uint16_t kHighestNumber = 65535;
constexpr std::size_t kShortNameSource = 25;
constexpr uint8_t kShortNameBytes = 19;
constexpr uint16_t kSectionUsedAt = 506;
constexpr uint16_t kStatusUsed = 12;
constexpr isam::RecNo kStatusRecord = 1;
constexpr uint16_t kVarRecSection = 512;
constexpr int kIndicatorRow = 0;   // row 1 of the screen
constexpr int kIndicatorCol = 64;  // column 65
constexpr int kIndicatorEndCol = 79;
constexpr int kKindMsg = 0;
constexpr const char* kKindNames[] = {"MSG", "USER", "FILE"};

struct Status {
  uint16_t lowest = 0, highest = 0, count = 0, carried = 0;
};

std::string GetString(const uint8_t* at) {
  return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
}

std::string TwoDigits(unsigned v) {
  return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

// Fills the buffer: header fields and the lines, the last one ended by ^Z.
void BuildMail(uint8_t* buf, std::string_view sysop, std::string_view subject,
               std::vector<std::string> lines) {
  std::string text;
  for (std::string& l : lines) {
    l += '\r';
    if (l.size() > kMaxLine) l.resize(kMaxLine);
  }
  // ^Z goes on after the cut to 80 bytes, so the cut cannot remove it and the last line may reach
  // 81 bytes.
  if (!lines.empty()) lines.back() += '\x1A';
  for (const std::string& l : lines) text += l;
  std::memset(buf, 0, kMessageBytes);
  const plat::DateTime now = plat::Now();
  PutLengthString(buf + kMsgFromAt, "RINGBACK", kFromMax);
  PutLengthString(buf + kMsgToAt, plat::AsciiUpper(sysop), kFromMax);
  PutLengthString(buf + kMsgSubjectAt, subject, kSubjectMax);
  le::PutU16(buf + kMsgDateAt, WcDate(TodayDayNumber()));
  // A time of 13:05:09 gives 46800 + 300 + 9 = 47109; late in the day the sum passes 65535, so the
  // field takes 32 bits.
  le::PutU32(buf + kMsgTimeAt, static_cast<uint32_t>(now.hour * 3600 + now.minute * 60 + now.second));
  for (std::size_t at : {181u, 183u, 185u}) le::PutU16(buf + at, kBbsWord);
  le::PutU16(buf + kMsgFlagsAt, kFlagsWritten);
  // The text may hold 12248 - 247 = 12001 bytes at most. The cut comes before the length is
  // stored, so the length field and the copy agree and the copy stays inside the buffer.
  text.resize(std::min(text.size(), kMessageBytes - kMsgHeaderBytes));
  le::PutU16(buf + kMsgTextLenAt, static_cast<uint16_t>(text.size()));
  std::memcpy(buf + kMsgHeaderBytes, text.data(), text.size());
}

// ---- the lock-retry scheme ----------------------------------------------

void RemoveIndicator(MailBase& m) {
  if (!m.indicatorShown) return;
  plat::TheScreen().RestoreArea(kIndicatorRow, kIndicatorCol, kIndicatorRow, kIndicatorEndCol,
                                m.savedArea);
  m.indicatorShown = false;
}

// The screen area is saved only on the first call of a series; saving again would capture the
// indicator's own text, and RemoveIndicator would then restore that.
void ShowIndicator(MailBase& m, int n) {
  plat::Screen& scr = plat::TheScreen();
  if (!m.indicatorShown) {
    m.savedArea = scr.SaveArea(kIndicatorRow, kIndicatorCol, kIndicatorRow, kIndicatorEndCol);
    if (m.savedArea.empty()) return;
    m.indicatorShown = true;
  }
  scr.Write(kIndicatorRow, kIndicatorCol, kLockIndicatorAttr, "Lock retry #" + std::to_string(n));
  scr.Flush();
}

// A lock conflict: kMailLockRetries retries kMailLockRetryMs apart, the
// indicator ("Lock retry #0" first) shown before each wait.
constexpr plat::RetryRule kMailLockRetry{kMailLockRetries, kMailLockRetryMs, true};

// step() again while it fails with a lock conflict.  Nothing when it is
// done (succeeded, or failed otherwise than by a conflict; *last, when
// given, receives its status), else the fatal end of a conflict that
// outlasts the retries.
std::optional<BbsResult> Retried(MailBase& m, const std::function<isam::Status()>& step,
                                 isam::Status* last = nullptr) {
  // The retry count passed in starts at 1 and the display at 0, hence n - 1; the twentieth retry
  // shows #19.
  const isam::Status done = plat::Retry(kMailLockRetry, step, isam::IsConflict,
                                        [&](isam::Status, int n) { ShowIndicator(m, n - 1); });
  RemoveIndicator(m);
  if (last != nullptr) *last = done;
  if (isam::IsConflict(done))
    return MailFatalEnd(done.Error(), "Unable to lock file " + m.kindName);
  return std::nullopt;
}

// LockBase: *took is true when this call took the lock.
std::optional<BbsResult> LockBase(MailBase& m, int kind, bool* took) {
  *took = false;
  // A lock already held by an outer step leaves *took false, which tells this caller to leave the
  // unlocking to that step.
  if (m.held[kind]) return std::nullopt;
  m.kindName = kKindNames[kind];
  if (auto f = Retried(m, [&] { return isam::LockFileSet(m.fs); })) return f;
  m.held[kind] = true;
  *took = true;
  return std::nullopt;
}

std::optional<BbsResult> UnlockBase(MailBase& m, int kind) {
  if (!m.held[kind]) return std::nullopt;
  if (auto f = Retried(m, [&] { return isam::UnlockFileSet(m.fs); })) return f;
  m.held[kind] = false;
  return std::nullopt;
}

// ---- the status record ----------------------------------------------------

std::optional<BbsResult> ReadStatus(MailBase& m, Status* st) {
  std::vector<uint8_t> r(kMsgStatusBytes, 0);
  isam::Status read;
  if (auto f = Retried(
          m, [&] { return isam::ReadRecord(m.fs, kStatusRecord, r.data()); }, &read))
    return f;
  // Retried passes over a failure that is no conflict, so the status is tested here before the
  // bytes are used.
  if (!read.Ok()) return MailFatalEnd(read.Error(), "Error reading message status record");
  st->lowest = le::GetU16(&r[4]);
  st->highest = le::GetU16(&r[6]);
  st->count = le::GetU16(&r[8]);
  st->carried = le::GetU16(&r[10]);
  return std::nullopt;
}

// The record is rebuilt from zeros, so only the four counters and the word at 506 hold a value
// afterwards; a caller that wants to keep carried must have read it first.
std::optional<BbsResult> WriteStatus(MailBase& m, const Status& st) {
  std::vector<uint8_t> r(kMsgStatusBytes, 0);
  le::PutU16(&r[4], st.lowest);
  le::PutU16(&r[6], st.highest);
  le::PutU16(&r[8], st.count);
  le::PutU16(&r[10], st.carried);
  le::PutU16(&r[kSectionUsedAt], kStatusUsed);
  bool took = false;
  if (auto f = LockBase(m, kKindMsg, &took)) return f;
  if (const isam::Status w = isam::WriteRecord(m.fs, kStatusRecord, r.data()); !w.Ok())
    return MailFatalEnd(w.Error(), "Error writing message status record");
  if (took) return UnlockBase(m, kKindMsg);
  return std::nullopt;
}

// Counts the messages from the indexes instead of adjusting the stored count, so a count that is
// off gets corrected. The lock spans the read and the write, so both see the same base.
std::optional<BbsResult> RefreshStatus(MailBase& m) {
  bool took = false;
  if (auto f = LockBase(m, kKindMsg, &took)) return f;
  Status st;
  if (auto f = ReadStatus(m, &st)) return f;
  int32_t all = 0, deleted = 0;
  if (auto f = Retried(m, [&] { return isam::KeyCount(m.fs, 1, all); })) return f;
  if (auto f = Retried(m, [&] { return isam::KeyCount(m.fs, 6, deleted); })) return f;
  st.count = static_cast<uint16_t>(all - deleted);
  isam::RecNo rec = 0;
  std::string key;
  isam::Status found;
  if (auto f = Retried(
          m,
          [&] {
            // The result comes back in key, so each attempt has to set the starting value again.
            key = isam::WordToKey(0);
            return isam::FindAfter(m.fs, 1, rec, key);
          },
          &found))
    return f;
  st.lowest = found.Ok() ? isam::KeyToWord(key) : 0;
  if (auto f = Retried(
          m,
          [&] {
            key = isam::WordToKey(kHighestNumber);
            return isam::FindBefore(m.fs, 1, rec, key);
          },
          &found))
    return f;
  // The stored number does not fall while the search finds a message, so a number is not handed
  // out again: with 40 stored and 37 the top key, 40 stays and the next post gets 41. An empty
  // base starts over at 0.
  st.highest = found.Ok() ? std::max(st.highest, isam::KeyToWord(key)) : 0;
  if (auto f = WriteStatus(m, st)) return f;
  if (took) return UnlockBase(m, kKindMsg);
  return std::nullopt;
}

// The post is one unit of the message base (isam/shared/unit.h): the status
// record's updates, the message's sections and its keys reach the files
// together or not at all; a fatal end before the commit takes it back.
std::optional<BbsResult> PostMessage(MailBase& m, uint8_t* msg) {
  // The lock spans the whole sequence from refresh to commit, so two nodes cannot draw the same
  // number, and the nested RefreshStatus calls find it held and do not release it midway.
  bool took = false;
  if (auto f = LockBase(m, kKindMsg, &took)) return f;
  isam::Unit unit(m.fs);
  if (!unit.Began().Ok()) return MailFatalEnd(unit.Began().Error(), "Error adding message ");
  if (auto f = RefreshStatus(m)) return f;
  Status st;
  if (auto f = ReadStatus(m, &st)) return f;
  // The check precedes the addition because 65535 + 1 would wrap to 0 in 16 bits; a highest of
  // 65534 still yields the last usable number, 65535.
  if (st.highest == kHighestNumber) return MailFatalEnd(0, "Unable to save, message database is full.");
  const uint16_t number = static_cast<uint16_t>(st.highest + 1);
  isam::RecNo rec = 0;
  if (!isam::FindExact(m.fs, 1, rec, isam::WordToKey(number)).Ok()) {
    // The number must be in the record before the keys are built, since MsgKey reads it back from
    // there.
    le::PutU16(msg + kMsgNumberAt, number);
    if (const isam::Status added = isam::InsertVarRecord(m.fs, rec, msg, MessageLength(msg));
        !added.Ok())
      return MailFatalEnd(added.Error(), "Error adding message ");
    for (int k = 1; k <= kMsgKeys; ++k) {
      const std::string key = MsgKey(msg, k);
      if (key.empty()) continue;
      if (const isam::Status keyed = isam::InsertKey(m.fs, k, rec, key); !keyed.Ok())
        return MailFatalEnd(keyed.Error(), "Error adding key in conference ");
    }
  }
  if (auto f = RefreshStatus(m)) return f;
  if (const isam::Status committed = unit.Commit(); !committed.Ok())
    return MailFatalEnd(committed.Error(), "Error adding message ");
  // Unlocking waits for the commit, so other nodes get the set only with the whole post in it.
  if (took) {
    if (auto f = UnlockBase(m, kKindMsg)) return f;
  }
  return std::nullopt;
}

BbsResult OpenMsgBase(const rb::RBCFGREC& cfg, const BbsOutput& s, MailBase& m,
                      const std::string& name) {
  if (BbsResult r = OpenBbsDatabase(cfg.PROTTYPE, s, m.fs, name, "Message"); !r.GoOn())
    return r;
  if (!isam::SetVarRecBuff(kVarRecSection)) {
    // Memory of the program's, not a file's: no engine error goes with it.
    Log(s, "Unable to SETVARRECBUFF. ERROR = 0");
    return EndThroughShutdown();
  }
  return GoOn();
}

}  // namespace

void BuildVerifiedMail(uint8_t* buf, std::string_view sysop, std::string_view user,
                       std::string_view oldLevel, std::string_view newLevel,
                       std::string_view phone) {
  const plat::DateTime now = plat::Now();
  BuildMail(buf, sysop, "A User Was Verified",
            {std::string(user) + " Was Verified", "",
             "     Date : " + TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" +
                 TwoDigits(now.year % 100),
             "     Time : " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute),
             "Old Level : " + std::string(oldLevel), "New Level : " + std::string(newLevel),
             "  Phone # : " + std::string(phone)});
}

void BuildConflictMail(uint8_t* buf, std::string_view sysop, std::string_view bad,
                       std::string_view good, std::string_view phone) {
  BuildMail(buf, sysop, "Phone Number Conflict",
            {"An attempt was made to use an existing phone number", "",
             "    BAD USER : " + std::string(bad), "   GOOD USER : " + std::string(good),
             "PHONE NUMBER : " + std::string(phone)});
}

std::string ShortNameKey(std::string_view name) {
  // Names that agree in their first 25 characters give the same key part; the message number that
  // MsgKey appends keeps the whole keys apart. NUL padding gives shorter names the same input
  // width.
  std::string src(name.substr(0, std::min(name.size(), kShortNameSource)));
  src.resize(kShortNameSource, '\0');
  return isam::PackKey6(src, kShortNameBytes);
}

std::string MsgKey(const uint8_t* msg, int keyNo) {
  const uint16_t number = le::GetU16(msg + kMsgNumberAt);
  const uint16_t replied = le::GetU16(msg + kMsgReplyAt);
  const uint16_t flags = le::GetU16(msg + kMsgFlagsAt);
  const std::string n = isam::WordToKey(number);
  switch (keyNo) {
    case 1: return n;
    case 2: return ShortNameKey(GetString(msg + kMsgFromAt)) + n;
    case 3: return ShortNameKey(GetString(msg + kMsgToAt)) + n;
    // A message and its replies share a prefix: message 7 gets 7 then 0, and message 12 replying
    // to it gets 7 then 12.
    case 4: return replied ? isam::WordToKey(replied) + n : n + isam::WordToKey(0);
    case 5:
      // Mail built here carries flags 0x0003, with the private bit set and the received bit clear,
      // so it gets a key 5 entry.
      return (flags & kFlagPrivate) && !(flags & kFlagReceived)
                 ? ShortNameKey(GetString(msg + kMsgToAt)) + n
                 : std::string();
    case 6: return (flags & kFlagDeleted) ? n : std::string();
    default: return {};
  }
}

uint16_t MessageLength(const uint8_t* msg) {
  return static_cast<uint16_t>(kMsgHeaderBytes + le::GetU16(msg + kMsgTextLenAt));
}

BbsResult PostMail(const rb::RBCFGREC& cfg, const BbsOutput& s, MailBase& mail, UserDb& users,
                   std::string_view msgDir, const uint8_t* buf) {
  if (cfg.BOARDTYPE != rb::BBSTYPE::WC3X) return GoOn();
  if (BbsResult r = OpenMsgBase(cfg, s, mail, std::string(msgDir) + "MSG000"); !r.GoOn()) return r;
  mail.fatalFile = std::string(kMailFatalFile);
  // PostMessage writes the number into the record, so it works on a copy; buf must supply all
  // kMessageBytes bytes.
  std::vector<uint8_t> msg(buf, buf + kMessageBytes);
  if (auto f = PostMessage(mail, msg.data())) return *f;
  // The message is already committed here, so a failure from this step on ends the run with the
  // message stored.
  if (BbsResult r = BumpNodeInfo(cfg, s); !r.GoOn()) return r;
  isam::ReleaseVarRecBuff();
  return FlagMail(s, users, GetString(msg.data() + kMsgToAt), 0);
}

void WriteMailFatal(const MailBase& mail, uint16_t error, std::string_view text) {
  std::string line(text);
  // A space is added only where the text lacks one: "Error adding message " and "Error reading
  // message status record" both end up one space before ERROR. With error 0 the text goes out
  // alone.
  if (error != 0) line += (line.empty() || line.back() == ' ' ? "" : " ") + std::string("ERROR = ") +
                          std::to_string(error);
  const std::string file = mail.fatalFile.empty() ? std::string(kMailFatalFile) : mail.fatalFile;
  if (plat::DosErr err = plat::DosAppendFile(file, line + "\r\n"))
    plat::RunTimeError(err, "writing " + file);
}

}  // namespace door
