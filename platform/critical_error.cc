// The installed critical-error handler.  One per process; the file services
// call it through RaiseCriticalError.
#include "platform/critical_error.h"

#include <string>

#include "platform/process.h"

namespace plat {
namespace {

// Run-time error numbers of the critical errors: 150 + the INT 24h code
// (150 write protected, 152 drive not ready, 160 write fault, ...).
constexpr DosErr kRtCriticalBase = 150;

CriticalAction DefaultHandler(const CriticalError&) { return CriticalAction::Fail; }

CriticalHandler g_handler = DefaultHandler;

const char* CodeText(uint8_t code) {
  switch (code) {
    case kCritWriteProtect: return "disk is write-protected";
    case kCritDriveNotReady: return "drive not ready";
    case kCritWriteFault: return "device write fault";
    case kCritReadFault: return "device read fault";
    case kCritSharingViolation: return "sharing violation";
    case kCritLockViolation: return "lock violation";
    default: return "hardware failure";
  }
}

}  // namespace

CriticalHandler SetCriticalHandler(CriticalHandler h) {
  CriticalHandler old = g_handler;
  g_handler = h != nullptr ? h : DefaultHandler;
  return old;
}

CriticalHandler GetCriticalHandler() { return g_handler; }

CriticalAction RaiseCriticalError(const CriticalError& e) {
  CriticalAction a = g_handler(e);
  if (a == CriticalAction::Abort) {
    RunTimeError(static_cast<DosErr>(kRtCriticalBase + e.code),
                 std::string("critical error, ") + CodeText(e.code) + " (DOS error " +
                     std::to_string(e.extendedError) + ")");
  }
  return a;
}

}  // namespace plat
