#include "door/shutdown.h"

#include <string>
#include <utility>

#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/bbs_ending.h"
#include "door/console/console.h"
#include "door/work_buffers.h"
#include "isam/engine.h"
#include "isam/net.h"
#include "platform/process.h"
#include "isam/shared.h"

namespace door {
namespace {

std::function<void(int)>& RunEndHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

void SetRunEndHook(std::function<void(int code)> hook) { RunEndHook() = std::move(hook); }

void EndRun(int code) {
  if (RunEndHook()) RunEndHook()(code);
  plat::ProgramExit(code);
}

void Shutdown(int code) {
  ClearScreen();
  isam::UnlockAllFileSets();
  if (!isam::EngineOK) {
    LogIndented("Error unlocking datafiles " + std::to_string(isam::EngineError));
  }
  isam::CloseAllFileSets();
  if (!isam::EngineOK) {
    LogIndented("Error closing datafiles " + std::to_string(isam::EngineError));
  }
  ResetBbsFiles(TheBbsFiles());  // their handles went with the sets
  isam::ReleasePageCache();
  isam::NetStop();
  CloseCom();
  FreeWorkBuffers();
  EndRun(code);
}

}  // namespace door
