// The door's run-time state as a new run finds it, for the fixtures of the
// door's tests to start and end each test with: no run-end hook, the
// console reset, no caller, the configuration and the activity log's
// context empty.  Programs using it link rb_door.
#pragma once
#include "common/config.h"
#include "door/bbs/activity_log.h"
#include "door/caller_info.h"
#include "door/console/console.h"
#include "door/shutdown.h"

namespace rbtest {

inline void ResetDoorState() {
  door::SetRunEndHook(nullptr);
  door::ResetConsole();
  door::ClearCaller(door::TheCaller());
  rb::TheConfig() = rb::RBCFGREC{};
  door::TheLogContext() = door::LogContext{};
}

}  // namespace rbtest
