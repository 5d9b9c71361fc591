/*
 * Takes a run down in one fixed order and then ends the process; a failed unlock or close is only
 * logged, so the later steps still run.
 */
#include "door/shutdown.h"

#include <string>

#include "door/bbs/activity_log.h"
#include "door/bbs/bbs_files.h"
#include "door/run.h"
#include "isam/engine.h"
#include "isam/shared/net.h"
#include "isam/shared/shared.h"
#include "platform/process.h"

namespace door {

void EndRun(const Run& run, int code) {
  // A hook that returns falls through to ProgramExit with the same code; one that throws skips it.
  if (run.endHook) run.endHook(code);
  plat::ProgramExit(code);
}

void Shutdown(Run& run, int code) {
  run.console.ClearScreen();
  if (const isam::Status unlocked = isam::UnlockAllFileSets(); !unlocked.Ok()) {
    LogIndented(run.log, "Error unlocking datafiles " + std::to_string(unlocked.Error()));
  }
  if (const isam::Status closed = isam::CloseAllFileSets(); !closed.Ok()) {
    LogIndented(run.log, "Error closing datafiles " + std::to_string(closed.Error()));
  }
  ResetBbsFiles(run.bbs);  // their handles went with the sets
  // CloseAllFileSets covers this set too, so the old handle must not stay behind.
  run.rbdata = nullptr;
  isam::ReleasePageCache();
  isam::NetStop();
  run.console.CloseCom();
  FreeWorkBuffers(run.buffers);
  EndRun(run, code);
}

}  // namespace door
