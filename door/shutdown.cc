#include "door/shutdown.h"

#include <string>

#include "door/bbs/activity_log.h"
#include "door/bbs/bbs_files.h"
#include "door/run.h"
#include "isam/engine.h"
#include "isam/net.h"
#include "isam/shared.h"
#include "platform/process.h"

namespace door {

void EndRun(const Run& run, int code) {
  if (run.endHook) run.endHook(code);
  plat::ProgramExit(code);
}

void Shutdown(Run& run, int code) {
  run.console.ClearScreen();
  isam::UnlockAllFileSets();
  if (!isam::EngineOK) {
    LogIndented(run.log, "Error unlocking datafiles " + std::to_string(isam::EngineError));
  }
  isam::CloseAllFileSets();
  if (!isam::EngineOK) {
    LogIndented(run.log, "Error closing datafiles " + std::to_string(isam::EngineError));
  }
  ResetBbsFiles(run.bbs);  // their handles went with the sets
  run.rbdata = nullptr;
  isam::ReleasePageCache();
  isam::NetStop();
  run.console.CloseCom();
  FreeWorkBuffers(run.buffers);
  EndRun(run, code);
}

}  // namespace door
