// One run of the door: everything a run has, in one object that RunDoor
// makes at the start and hands to each step.  A step takes the run for the
// services it uses (the console, the log, the BBS's files, RBDATA, the end
// of the run) and what it reads and changes of the caller as a parameter of
// its own, so the caller's number can be followed through the signatures:
//   ReadDropFiles (dropfile.h)         fills CallerInfo.PHONENUM
//   Classify (classify.h)              PHONENUM -> DIALNUM
//   IntroDialogue (intro.h)            returns the number the caller confirms
//   CallbackDial (dialer.h)            dials DIALNUM
//   UpgradeUser (upgrade.h)            stores PHONENUM in RBDATA
//
// No door state is process-wide.  What the exit chain (a signal, a run-time
// I/O error stop, the message base's fatal end) must reach is registered
// there by its owner: the line to the caller installs its own exit
// procedure, which closes the port before the serial layer's clean-up
// (door/console/port_line.cc); the engine's exit handler releases the file
// sets.  A run ends the process (EndRun), so in the program the run is never
// destroyed; in a test whose run-end hook throws, it goes as any object.
#pragma once
#include <functional>

#include "common/config.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/bbs_files.h"
#include "door/caller_info.h"
#include "door/console/console.h"
#include "door/work_buffers.h"
#include "isam/engine.h"

namespace door {

struct Run {
  rb::RBCFGREC cfg;                // RBCFG.DAT, once loaded
  CallerInfo caller;               // the caller on line, from the drop file
  Console console;                 // the local screen and keyboard, the line to the caller
  LogContext log;                  // where the activity log goes
  BbsFiles bbs;                    // the BBS's files the run has open
  isam::FileSet rbdata = nullptr;  // RBDATA, from the start-up to Shutdown
  WorkBuffers buffers;             // the user-record and message buffers
  // In-process tests: called with the exit code where the run would end
  // the process; must not return (it throws).  Empty: the process ends.
  std::function<void(int code)> endHook;
};

}  // namespace door
