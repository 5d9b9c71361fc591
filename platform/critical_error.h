// The critical-error (INT 24h) hook.  The file services call the installed
// handler when the host reports a device or medium fault, before failing the
// call; the handler's answer decides how the call fails.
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

enum class CriticalAction : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

using CriticalHandler = CriticalAction (*)(const CriticalError&);

// Installs a handler and returns the previous one (get/set vector).  The
// default handler answers Fail, which makes the call return error 83.
CriticalHandler SetCriticalHandler(CriticalHandler h);
CriticalHandler GetCriticalHandler();

}  // namespace plat
