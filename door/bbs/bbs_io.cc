#include "door/bbs/bbs_io.h"

#include <algorithm>
#include <cstring>

#include "common/config.h"
#include "common/error_number.h"
#include "common/log_indent.h"
#include "common/progress_line.h"
#include "isam/engine.h"
#include "isam/shared.h"
#include "platform/clock.h"
#include "platform/dos_file.h"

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

bool RetryBbsStep(const BbsOutput& s, int* failures, const std::function<void()>& step,
                  std::string_view failLine, std::string_view finalLog,
                  const std::function<bool()>& giveUp) {
  for (;;) {
    step();
    if (isam::EngineOK) return true;
    if (giveUp && giveUp()) return false;
    const uint16_t err = isam::EngineError;
    ++*failures;
    plat::Delay(kBbsRetryMs);
    ShowProgress(s, rb::RetryText(failLine, err, *failures));
    if (*failures >= kBbsAttempts) {
      Log(s, std::string(finalLog) + rb::ErrorNumberText(err));
      return false;
    }
  }
}

void PutLengthString(uint8_t* at, std::string_view s, std::size_t max) {
  const std::size_t n = std::min(s.size(), max);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, s.data(), n);
}

void OpenByProtection(rb::PTYPE prottype, isam::FileSet& fs, const std::string& name) {
  if (fs) return;
  switch (prottype) {
    case rb::PTYPE::FULL: isam::OpenJournaledFileSet(fs, name); break;
    case rb::PTYPE::PARTIAL:
      isam::OpenSharedFileSet(fs, name);
      if (isam::EngineOK) isam::SetWriteThrough(true);
      break;
    default: isam::OpenSharedFileSet(fs, name); break;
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
  if (!RetryBbsStep(s, &failures, [&] { OpenByProtection(prottype, fs, name); },
                    "Error Opening " + k + " DataBase File. ERROR = ",
                    rb::IndentForLog("Error Opening " + k + " DataBase File. ERROR = ")))
    return EndThroughShutdown();
  return GoOn();
}

}  // namespace door
