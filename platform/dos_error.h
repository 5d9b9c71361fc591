// DOS error numbers as the file services report them.  Every failing call of
// platform/dos_file.h returns one of these; errno values of the host are
// mapped to them in one table (dos_error.cc).
#pragma once
#include <cstdint>

namespace plat {

using DosErr = uint16_t;  // 0 = success

inline constexpr DosErr kDosOk = 0;
inline constexpr DosErr kDosInvalidFunction = 1;
inline constexpr DosErr kDosFileNotFound = 2;
inline constexpr DosErr kDosPathNotFound = 3;
inline constexpr DosErr kDosTooManyOpenFiles = 4;
inline constexpr DosErr kDosAccessDenied = 5;
inline constexpr DosErr kDosInvalidHandle = 6;
inline constexpr DosErr kDosInsufficientMemory = 8;
inline constexpr DosErr kDosInvalidAccess = 12;
inline constexpr DosErr kDosInvalidDrive = 15;
inline constexpr DosErr kDosNotSameDevice = 17;
inline constexpr DosErr kDosNoMoreFiles = 18;
inline constexpr DosErr kDosWriteProtect = 19;
inline constexpr DosErr kDosNotReady = 21;
inline constexpr DosErr kDosSeekError = 25;
inline constexpr DosErr kDosWriteFault = 29;
inline constexpr DosErr kDosReadFault = 30;
inline constexpr DosErr kDosGeneralFailure = 31;
inline constexpr DosErr kDosSharingViolation = 32;
inline constexpr DosErr kDosLockViolation = 33;
inline constexpr DosErr kDosSharingBufferExceeded = 36;
inline constexpr DosErr kDosDiskFull = 39;  // as the run-time reports it
inline constexpr DosErr kDosUnexpectedNetError = 59;
inline constexpr DosErr kDosNetNameDeleted = 64;
inline constexpr DosErr kDosFileExists = 80;
inline constexpr DosErr kDosFailOnInt24 = 83;
// Run-time I/O results of the language's file routines (not DOS numbers but
// reported in the same place): 100 read past end, 101 disk write error,
// 152 drive not ready.
inline constexpr DosErr kRtDiskRead = 100;
inline constexpr DosErr kRtDiskWrite = 101;
inline constexpr DosErr kRtNotOpen = 103;
inline constexpr DosErr kRtDriveNotReady = 152;

// Maps a host errno value to its DOS error number.
DosErr DosErrorFromErrno(int err);

// What kind of fault a host errno value is, for the file services: most are
// plain errors returned at once; the device and medium faults are offered to
// the critical-error handler first (critical_error.h).
enum class HostFault : uint8_t {
  None,          // a plain error: returned as `dos`
  Media,         // the medium failed (EIO): read fault, write fault or general failure
  NotReady,      // the device or medium is gone (ENXIO, ENODEV, ENOMEDIUM)
  WriteProtect,  // the medium refuses writes (EROFS)
  Network,       // the share or server went away (ESTALE, ETIMEDOUT, ...)
};
struct HostError {
  DosErr dos;       // the DOS error number (for a fault: the extended error)
  HostFault fault;
};
// The one errno table of the file services.
HostError ClassifyErrno(int err);

// A few words for an error number, for the messages the tools print:
// "file not found", "read past the end of the file"; "error" for a number
// without words of its own.
const char* DosErrorText(DosErr code);

}  // namespace plat
