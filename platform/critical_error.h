// The critical-error (INT 24h) hook.  The file services call the installed
// handler when the host reports a device or medium fault, before failing the
// call; the handler's answer decides how the call fails:
//   Fail    the call fails with error 83;
//   Retry   the host call is repeated (at most kMaxCriticalRetries times);
//   Ignore  a read or write succeeds having moved no bytes; calls that must
//           produce something (open, create, find, ...) treat it as Fail;
//   Abort   the program ends: "Runtime error 15x: ..." and the exit chain.
// A lock conflict is not a critical error: it is error 33 at once.
#pragma once
#include <cstdint>

namespace plat {

// Error code as DOS passes it in the low byte of DI.
inline constexpr uint8_t kCritWriteProtect = 0;
inline constexpr uint8_t kCritDriveNotReady = 2;
inline constexpr uint8_t kCritWriteFault = 10;
inline constexpr uint8_t kCritReadFault = 11;
inline constexpr uint8_t kCritGeneralFailure = 12;
inline constexpr uint8_t kCritSharingViolation = 13;
inline constexpr uint8_t kCritLockViolation = 14;

struct CriticalError {
  uint8_t code;            // kCrit*
  uint16_t extendedError;  // what function 59h would report (a DOS error number)
  uint8_t errorClass;      // 59h BH: 2 = temporary situation, 11 = media, ...
};

// Error classes as function 59h reports them in BH (the ones this platform
// gives; see docs/platform-files.md for which host fault gets which).
inline constexpr uint8_t kClassTemporary = 2;  // worth retrying: network, not ready
inline constexpr uint8_t kClassMedia = 11;     // the medium failed or is protected

// A handler that keeps answering Retry is asked again at most this many times
// for one call; the call then fails with error 83.
inline constexpr int kMaxCriticalRetries = 3;

enum class CriticalAction : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

using CriticalHandler = CriticalAction (*)(const CriticalError&);

// Installs a handler and returns the previous one (get/set vector).  The
// default handler answers Fail, which makes the call return error 83.
CriticalHandler SetCriticalHandler(CriticalHandler h);
CriticalHandler GetCriticalHandler();

// Asks the installed handler (what DOS does by INT 24h).  Used by the file
// services; an answer of Abort never comes back: it ends the program with
// run-time error 150 + code through the exit chain (process.h).
CriticalAction RaiseCriticalError(const CriticalError& e);

}  // namespace plat
