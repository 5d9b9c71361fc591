// Engine error numbers (the number inside a Status, isam/status.h).  The BBS
// and the programs report these numbers to the sysop, so they are fixed.
// Ranges: 99xx DOS conditions, 100xx..101xx file sets and records, 102xx key
// lookups, 103xx multi-user operation, 104xx rebuild and estimates.
//
// Kept beside the layers that raise them: the 103xx numbers of multi-user
// operation in isam/shared/shared_errors.h, but for the two the engine's
// messages name (with the per-operation lock and DOS numbers 10363..10386
// that the table in isam/shared/shared_hooks.cc uses), the rebuild's 1041x
// in isam/rebuild.h, 10430 in isam/varrec.h.  Code outside the engine names
// them, never the bare number.
#pragma once
#include <cstdint>

namespace isam::err {

// DOS conditions, from the engine's DOS error table.
inline constexpr uint16_t kPathNotFound = 9900;      // create: path not found
inline constexpr uint16_t kTooManyFiles = 9901;      // create/open: no handle
inline constexpr uint16_t kNotFound = 9903;          // open/delete: no such file
inline constexpr uint16_t kBadHandle = 9904;         // invalid handle
inline constexpr uint16_t kInvalidAccess = 9908;     // open: invalid access

// Data files and file sets.
inline constexpr uint16_t kNoCache = 10000;          // fewer than 8 page buffers
inline constexpr uint16_t kInsertRolledBack = 10001;
inline constexpr uint16_t kRemoveRolledBack = 10002;
inline constexpr uint16_t kInsertKeyRolledBack = 10003;
inline constexpr uint16_t kRemoveKeyRolledBack = 10004;
inline constexpr uint16_t kUnitRolledBack = 10005;   // a unit was taken back (isam/shared/unit.h)
inline constexpr uint16_t kDamaged = 10010;          // modified mark set, index unusable, or damaged
inline constexpr uint16_t kAlreadyOpen = 10011;
inline constexpr uint16_t kBadRecordLength = 10020;
inline constexpr uint16_t kOpenNoDescMemory = 10030;
inline constexpr uint16_t kCreateNoDescMemory = 10040;
inline constexpr uint16_t kBadKeyCount = 10050;
inline constexpr uint16_t kBadKeyLength = 10055;
inline constexpr uint16_t kTooManyKeys = 10060;
inline constexpr uint16_t kReadPastEnd = 10070;
inline constexpr uint16_t kShortWrite = 10075;
inline constexpr uint16_t kNotOpen = 10080;
inline constexpr uint16_t kCreateNoMemory = 10090;
inline constexpr uint16_t kOpenNoMemory = 10100;
inline constexpr uint16_t kUnitState = 10105;        // a unit open where none may be, or none where one must
inline constexpr uint16_t kUnitNoLock = 10106;       // BeginUnit on a shared set without the write lock
inline constexpr uint16_t kCritical = 10110;
inline constexpr uint16_t kBadPageSize = 10120;
inline constexpr uint16_t kKeyTooLong = 10125;
inline constexpr uint16_t kWriteRecordZero = 10130;
inline constexpr uint16_t kRemoveRecordZero = 10135;
inline constexpr uint16_t kDosOther = 10140;
inline constexpr uint16_t kCommitFailed = 10150;
inline constexpr uint16_t kCloseFailed = 10160;

// Key number out of range, per operation.
inline constexpr uint16_t kKeyNoEstimate = 10165;
inline constexpr uint16_t kKeyNoAtEstimate = 10166;
inline constexpr uint16_t kKeyNoKeyCount = 10167;
inline constexpr uint16_t kKeyNoFindBefore = 10168;
inline constexpr uint16_t kKeyNoFindKeyRef = 10170;
inline constexpr uint16_t kKeyNoReset = 10171;
inline constexpr uint16_t kKeyNoStepNext = 10172;
inline constexpr uint16_t kKeyNoStepPrev = 10173;
inline constexpr uint16_t kKeyNoFindExact = 10174;
inline constexpr uint16_t kKeyNoFindAtLeast = 10175;
inline constexpr uint16_t kKeyNoKeyPresent = 10176;
inline constexpr uint16_t kKeyNoFindAfter = 10177;
inline constexpr uint16_t kKeyNoInsert = 10178;
inline constexpr uint16_t kKeyNoRemove = 10179;
inline constexpr uint16_t kKeyNoRecoveryOn = 10390;
inline constexpr uint16_t kKeyNoRecoveryOff = 10393;
inline constexpr uint16_t kKeyNoRecoveryQuery = 10396;

// Journal replay (multi-user layer).
inline constexpr uint16_t kReplayFailed = 10180;

// Multi-user operation: the two that the engine's messages (isam/error_text.h)
// name; the others are in isam/shared/shared_errors.h.
inline constexpr uint16_t kNoStation = 10310;   // NetStart: no station number 1..50
inline constexpr uint16_t kOpenShared = 10355;  // dialog unreachable / unlockable, or journal pending

// Key lookups.
inline constexpr uint16_t kNoEqualKey = 10200;
inline constexpr uint16_t kNoKeyAtLeast = 10210;
inline constexpr uint16_t kKeyNotFound = 10220;
inline constexpr uint16_t kKeyExists = 10230;
inline constexpr uint16_t kNoGreaterKey = 10240;
inline constexpr uint16_t kNoSmallerKey = 10245;
inline constexpr uint16_t kEndOfKey = 10250;
inline constexpr uint16_t kNextNotValid = 10255;
inline constexpr uint16_t kStartOfKey = 10260;
inline constexpr uint16_t kPrevNotValid = 10265;
inline constexpr uint16_t kPairNotFound = 10270;
inline constexpr uint16_t kAtEstimateEmpty = 10280;
inline constexpr uint16_t kEstimateEmpty = 10285;
inline constexpr uint16_t kAtEstimateScale = 10420;
inline constexpr uint16_t kEstimateScale = 10425;

}  // namespace isam::err
