/*
 * Connects the BBS-file routines to a run: their output goes to the console and activity log, and
 * their results decide whether the run continues or how it ends.
 */
#include "door/bbs_ending.h"

#include "door/bbs/activity_log.h"
#include "door/bbs/bbs_files.h"
#include "door/run.h"
#include "door/shutdown.h"
#include "isam/engine.h"
#include "isam/shared/shared.h"

namespace door {

BbsOutput BbsOutputOf(Run& run) {
  // The callbacks hold run by reference, so the returned object must not outlive it.
  return {
      [&run](std::string_view line) { run.console.SysopLine(line); },
      [&run](std::string_view line) { run.console.LocalLine(line); },
      [&run](std::string_view line) { WriteLog(run.log, line); },
  };
}

rb::RbdataOutput RbdataOutputOf(Run& run) {
  return {
      [&run](std::string_view line) { WriteLog(run.log, line); },
      [&run](std::string_view line) { run.console.SendLine(line); },
      [&run](std::string_view line) { run.console.LocalLine(line); },
  };
}

void Follow(Run& run, const BbsResult& r) {
  switch (r.end) {
    case BbsEnd::kGoOn: return;
    case BbsEnd::kShutdown: Shutdown(run);
    case BbsEnd::kEndAtOnce: EndRun(run, kExitDone);
    case BbsEnd::kMailFatal: MailFatal(run, r.error, r.text);
  }
  // Catches an end value outside the enumeration.
  Shutdown(run);
}

uint8_t* MessageBuffer(Run& run) { return run.buffers.message.get(); }

void MailFatal(Run& run, uint16_t error, std::string_view text) {
  (void)isam::UnlockAllFileSets();  // the run ends: what fails here is not told
  (void)isam::CloseAllFileSets();
  // Must come before ResetBbsFiles, because the line is written with the mail state that the reset
  // clears.
  WriteMailFatal(run.bbs.mail, error, text);
  ResetBbsFiles(run.bbs);
  EndRun(run, kExitDone);
}

}  // namespace door
