// Error numbers of multi-user operation (EngineError).  Fixed: the BBS and
// the programs report them to the sysop.  The ranges of all the engine's
// numbers, and the rest of them, are in isam/errors.h; the key number errors
// of the recovery switches (1039x) are there too.
#pragma once
#include <cstdint>

namespace isam::err {

inline constexpr uint16_t kNoStation = 10310;         // NetStart: no station number 1..50
inline constexpr uint16_t kNetStopFailed = 10315;
inline constexpr uint16_t kCreateSharedCloseFailed = 10320;
inline constexpr uint16_t kCloseWriteLocked = 10321;  // CloseSharedFileSet while write-locked
inline constexpr uint16_t kCloseReadUnlock = 10322;   // ... the read lock could not be released
inline constexpr uint16_t kLockHeld = 10330;          // LockFileSet: writer or slot area held
inline constexpr uint16_t kReadLockDos = 10332;       // ReadLockFileSet: DOS error
inline constexpr uint16_t kRelockFailed = 10340;      // a region could not be (un)locked while changing locks
inline constexpr uint16_t kTransientUnlock = 10341;   // the transient read lock could not be released
inline constexpr uint16_t kOpenWriterUnlock = 10342;  // OpenSharedFileSet: writer region not unlockable
inline constexpr uint16_t kOpenShared = 10355;        // dialog unreachable / unlockable, or journal pending
inline constexpr uint16_t kNoNetMemory = 10356;
inline constexpr uint16_t kNotShareable = 10357;

}  // namespace isam::err
