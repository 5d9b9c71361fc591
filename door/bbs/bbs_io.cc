#include "door/bbs/bbs_io.h"

#include <algorithm>
#include <cstring>

#include "common/config.h"
#include "common/error_number.h"
#include "common/log_indent.h"
#include "common/progress_line.h"
#include "isam/engine.h"
#include "isam/shared/shared.h"
#include "platform/dos_file.h"
#include "platform/retry.h"

namespace door {

void ShowProgress(const BbsOutput& s, std::string_view text) {
  if (s.progress) s.progress(rb::ProgressLine(text));
}

void ShowLine(const BbsOutput& s, std::string_view text) {
  if (s.line) s.line(text);
}

void Log(const BbsOutput& s, std::string_view line) {
  if (s.log) s.log(line);
}

void LogIndented(const BbsOutput& s, std::string_view text) { Log(s, rb::IndentForLog(text)); }

isam::Status RetryBbsStep(const BbsOutput& s, int* failures,
                          const std::function<isam::Status()>& step, std::string_view failLine,
                          std::string_view finalLog, const std::function<bool()>& giveUp) {
  // The budget left: the last failure it covers is waited for and shown
  // too before the step gives up.
  const plat::RetryRule rule{kBbsAttempts - *failures - 1, kBbsRetryMs, false, true};
  bool gaveUp = false;
  const isam::Status done = plat::Retry(
      rule, step,
      [&](isam::Status tried) {
        gaveUp = !tried.Ok() && giveUp && giveUp();
        return !tried.Ok() && !gaveUp;
      },
      [&](isam::Status failed, int) {
        ShowProgress(s, rb::RetryText(failLine, failed.Error(), ++*failures));
      });
  if (!done.Ok() && !gaveUp) Log(s, std::string(finalLog) + rb::ErrorNumberText(done.Error()));
  return done;
}

// max must not exceed 255, as the length is one byte, and at needs room for max + 1 bytes. Bytes
// after the text are left as they were.
void PutLengthString(uint8_t* at, std::string_view s, std::size_t max) {
  const std::size_t n = std::min(s.size(), max);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, s.data(), n);
}

isam::Status OpenByProtection(rb::PTYPE prottype, isam::FileSet& fs, const std::string& name) {
  if (fs) return isam::Status();
  switch (prottype) {
    case rb::PTYPE::FULL: return isam::OpenJournaledFileSet(fs, name);
    case rb::PTYPE::PARTIAL: {
      const isam::Status opened = isam::OpenSharedFileSet(fs, name);
      if (opened.Ok()) isam::SetWriteThrough(true);
      return opened;
    }
    default: return isam::OpenSharedFileSet(fs, name);
  }
}

BbsResult OpenBbsDatabase(rb::PTYPE prottype, const BbsOutput& s, isam::FileSet& fs,
                          const std::string& name, std::string_view kind) {
  if (!plat::DosExists(name + ".DAT")) {
    ShowLine(s, "Unable to find " + name);
    LogIndented(s, "Unable to find " + name);
    return EndThroughShutdown();
  }
  const std::string k(kind);
  ShowProgress(s, "Opening " + k + " DataBase File");
  int failures = 0;
  const isam::Status opened = RetryBbsStep(
      s, &failures, [&] { return OpenByProtection(prottype, fs, name); },
      "Error Opening " + k + " DataBase File. ERROR = ",
      rb::IndentForLog("Error Opening " + k + " DataBase File. ERROR = "));
  if (!opened.Ok()) return EndThroughShutdown(opened.Error());
  return GoOn();
}

}  // namespace door
