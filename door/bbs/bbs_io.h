// How the BBS-file routines report: they hand their log lines and their
// screen lines to the door's callbacks (BbsOutput) and return how the run
// must go on.  The door decides what an ending means (Shutdown, or the
// message base's fatal end).  The routines keep no state of their own: what
// a run has open of the BBS's files is the run's (BbsFiles, bbs_files.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "isam/engine.h"

namespace door {

// Where the BBS-file routines report: the sysop's screen and the node's
// activity log.  An empty callback drops what it would be given.
struct BbsOutput {
  std::function<void(std::string_view)> line;      // a plain line, local screen
  std::function<void(std::string_view)> progress;  // a progress line (bullet added here)
  std::function<void(std::string_view)> log;       // a line for the activity log, as it stands
};

enum class BbsEnd : uint8_t {
  kGoOn,       // done (or skipped as the rules say); the door goes on
  kShutdown,   // logged; the run ends through Shutdown
  kMailFatal,  // the message base failed: text (and error) for RBLOG.DAT
  kEndAtOnce,  // nothing is open yet: the process ends with exit code 0
};

struct BbsResult {
  BbsEnd end = BbsEnd::kGoOn;
  uint16_t error = 0;  // the engine error that ended the step (0 = none)
  std::string text;    // kMailFatal: the line for RBLOG.DAT
  bool GoOn() const { return end == BbsEnd::kGoOn; }
};

inline BbsResult GoOn() { return {}; }
inline BbsResult EndThroughShutdown(uint16_t error = 0) { return {BbsEnd::kShutdown, error, {}}; }
inline BbsResult EndAtOnce() { return {BbsEnd::kEndAtOnce, 0, {}}; }
inline BbsResult MailFatalEnd(uint16_t error, std::string text) {
  return {BbsEnd::kMailFatal, error, std::move(text)};
}

// The square bullet and a blank before the text.
void ShowProgress(const BbsOutput& s, std::string_view text);
void ShowLine(const BbsOutput& s, std::string_view text);
// A log line as it stands, and one indented as event lines are
// (rb::IndentForLog).
void Log(const BbsOutput& s, std::string_view line);
void LogIndented(const BbsOutput& s, std::string_view text);

// The retried BBS-database step: step() is run until it returns Ok, up to
// kBbsAttempts failures counted in *failures (a budget two steps may share);
// after each failure a 500 ms wait and the progress line failLine + error
// + " Retry#" + count.  When the budget is used up, finalLog + error is
// logged.  Returns the last try's status.
inline constexpr int kBbsAttempts = 20;
inline constexpr uint32_t kBbsRetryMs = 500;
// giveUp, when given, is asked after each failure: true ends the step at
// once, unlogged and uncounted (a failure the caller reports itself).
isam::Status RetryBbsStep(const BbsOutput& s, int* failures,
                          const std::function<isam::Status()>& step, std::string_view failLine,
                          std::string_view finalLog, const std::function<bool()>& giveUp = {});

// Helpers of the BBS-file routines.
// A length-prefixed string: the length byte (at most max) and the characters.
void PutLengthString(uint8_t* at, std::string_view s, std::size_t max);
// Opens a BBS file set shared as PROTTYPE says: FULL journaled, PARTIAL with
// write-through on, NONE plain shared.  Nothing (Ok) when fs is open already
// (an earlier attempt of the run opened it).
isam::Status OpenByProtection(rb::PTYPE prottype, isam::FileSet& fs, const std::string& name);
// The open of a BBS database (kind "User" or "Message"): name + ".DAT"
// missing is shown and logged ("Unable to find " + name) and ends the run;
// the open by PROTTYPE is retried with "Error Opening <kind> DataBase File.
// ERROR = " on the screen and in the final log line.
BbsResult OpenBbsDatabase(rb::PTYPE prottype, const BbsOutput& s, isam::FileSet& fs,
                          const std::string& name, std::string_view kind);

}  // namespace door
