// Error numbers of multi-user operation (inside a Status).  Fixed: the BBS
// and the programs report them to the sysop.  The ranges of all the engine's
// numbers, and the rest of them, are in isam/errors.h; the key number errors
// of the recovery switches (1039x) and the two multi-user numbers that the
// engine's messages name (10310, 10355) are there too.
#pragma once
#include <cstdint>

#include "isam/errors.h"

namespace isam::err {

inline constexpr uint16_t kNetStopFailed = 10315;
inline constexpr uint16_t kCreateSharedCloseFailed = 10320;
inline constexpr uint16_t kCloseWriteLocked = 10321;  // CloseSharedFileSet while write-locked
inline constexpr uint16_t kCloseReadUnlock = 10322;   // ... the read lock could not be released
inline constexpr uint16_t kLockHeld = 10330;          // LockFileSet: writer or slot area held
inline constexpr uint16_t kReadLockDos = 10332;       // ReadLockFileSet: DOS error
inline constexpr uint16_t kRelockFailed = 10340;      // a region could not be (un)locked while changing locks
inline constexpr uint16_t kTransientUnlock = 10341;   // the transient read lock could not be released
inline constexpr uint16_t kOpenWriterUnlock = 10342;  // OpenSharedFileSet: writer region not unlockable
inline constexpr uint16_t kNoNetMemory = 10356;
inline constexpr uint16_t kNotShareable = 10357;

// Per operation on a shared set (the table in isam/shared/shared_hooks.cc): a DOS
// error while reading ...
inline constexpr uint16_t kReadRecordDos = 10363;
inline constexpr uint16_t kFindExactDos = 10364;
inline constexpr uint16_t kFindAtLeastDos = 10365;
inline constexpr uint16_t kFindNeighbourDos = 10366;  // FindAfter and FindBefore
inline constexpr uint16_t kKeyPresentDos = 10367;
inline constexpr uint16_t kStepNextDos = 10373;
inline constexpr uint16_t kStepPrevDos = 10374;
inline constexpr uint16_t kFindKeyRefDos = 10382;
inline constexpr uint16_t kEstimateKeyPositionDos = 10383;
inline constexpr uint16_t kKeyAtEstimateDos = 10384;
inline constexpr uint16_t kKeyCountDos = 10386;
// ... or while changing the set ...
inline constexpr uint16_t kWriteRecordDos = 10368;
inline constexpr uint16_t kInsertRecordDos = 10369;
inline constexpr uint16_t kRemoveRecordDos = 10370;
inline constexpr uint16_t kInsertKeyDos = 10371;
inline constexpr uint16_t kRemoveKeyDos = 10372;
// ... and a change without the write lock.
inline constexpr uint16_t kWriteRecordNoLock = 10375;
inline constexpr uint16_t kInsertRecordNoLock = 10376;
inline constexpr uint16_t kRemoveRecordNoLock = 10377;
inline constexpr uint16_t kInsertKeyNoLock = 10378;
inline constexpr uint16_t kRemoveKeyNoLock = 10379;

}  // namespace isam::err
