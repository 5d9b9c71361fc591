// The errno table of the file services: every host error the DOS calls can
// meet, with the DOS error number a DOS program would have seen and whether
// DOS would have raised a critical error (INT 24h) for it instead.
//
// Notes on the choices:
//  * ENOSPC / EDQUOT / EFBIG are listed for completeness; DosWrite turns them
//    into a short write before they get here, as DOS reports a full disk.
//  * EAGAIN / EACCES from a byte-range lock never come here: a lock conflict
//    is error 33, returned at once (dos_lock.cc).
//  * A host error missing from the table is a plain general failure (31).
#include "platform/dos_error.h"

#include <cerrno>
#include <iterator>

namespace plat {
namespace {

struct Entry {
  int err;
  DosErr dos;
  HostFault fault;
};

constexpr Entry kTable[] = {
    {ENOENT, kDosFileNotFound, HostFault::None},
    {ENOTDIR, kDosPathNotFound, HostFault::None},
    {ENAMETOOLONG, kDosPathNotFound, HostFault::None},
    {ELOOP, kDosPathNotFound, HostFault::None},
    {EMFILE, kDosTooManyOpenFiles, HostFault::None},
    {ENFILE, kDosTooManyOpenFiles, HostFault::None},
    {EACCES, kDosAccessDenied, HostFault::None},
    {EPERM, kDosAccessDenied, HostFault::None},
    {EISDIR, kDosAccessDenied, HostFault::None},
    {ENOTEMPTY, kDosAccessDenied, HostFault::None},
    {EBADF, kDosInvalidHandle, HostFault::None},
    {ENOMEM, kDosInsufficientMemory, HostFault::None},
    {EINVAL, kDosInvalidFunction, HostFault::None},
    {EOVERFLOW, kDosSeekError, HostFault::None},
    {ESPIPE, kDosSeekError, HostFault::None},
    {EXDEV, kDosNotSameDevice, HostFault::None},
    {EBUSY, kDosSharingViolation, HostFault::None},
    {ETXTBSY, kDosSharingViolation, HostFault::None},
    {ENOLCK, kDosSharingBufferExceeded, HostFault::None},
    {ENOSPC, kDosDiskFull, HostFault::None},
    {EDQUOT, kDosDiskFull, HostFault::None},
    {EFBIG, kDosDiskFull, HostFault::None},
    {EEXIST, kDosFileExists, HostFault::None},
    // Device and medium faults: the critical-error handler decides.
    {EIO, kDosGeneralFailure, HostFault::Media},
    {ENXIO, kDosNotReady, HostFault::NotReady},
    {ENODEV, kDosNotReady, HostFault::NotReady},
    {ENOMEDIUM, kDosNotReady, HostFault::NotReady},
    {EROFS, kDosWriteProtect, HostFault::WriteProtect},
    {ESTALE, kDosNetNameDeleted, HostFault::Network},
    {ENOTCONN, kDosNetNameDeleted, HostFault::Network},
    {ENOLINK, kDosNetNameDeleted, HostFault::Network},
    {ETIMEDOUT, kDosUnexpectedNetError, HostFault::Network},
    {EHOSTDOWN, kDosUnexpectedNetError, HostFault::Network},
    {EHOSTUNREACH, kDosUnexpectedNetError, HostFault::Network},
    {ENETDOWN, kDosUnexpectedNetError, HostFault::Network},
    {ENETUNREACH, kDosUnexpectedNetError, HostFault::Network},
    {ENETRESET, kDosUnexpectedNetError, HostFault::Network},
    {ECONNABORTED, kDosUnexpectedNetError, HostFault::Network},
    {ECONNRESET, kDosUnexpectedNetError, HostFault::Network},
    {EREMOTEIO, kDosUnexpectedNetError, HostFault::Network},
};

}  // namespace

HostError ClassifyErrno(int err) {
  for (const Entry& e : kTable) {
    if (e.err == err) return {e.dos, e.fault};
  }
  return {kDosGeneralFailure, HostFault::None};
}

DosErr DosErrorFromErrno(int err) { return ClassifyErrno(err).dos; }

const char* DosErrorText(DosErr code) {
  switch (code) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInsufficientMemory: return "not enough memory";
    case kDosInvalidDrive: return "no such drive";
    case kDosWriteProtect: return "write-protected";
    case kDosNotReady: return "device not ready";
    case kDosWriteFault: return "write fault";
    case kDosReadFault: return "read fault";
    case kDosGeneralFailure: return "general failure";
    case kDosSharingViolation: return "in use (sharing violation)";
    case kDosLockViolation: return "locked by another program";
    case kDosDiskFull: return "disk full";
    case kDosNetNameDeleted: return "network share gone";
    case kDosUnexpectedNetError: return "network error";
    case kDosFileExists: return "file exists";
    case kRtDiskRead: return "read past the end of the file";
    case kRtDiskWrite: return "disk write error";
    case kRtNotOpen: return "file not open";
    case kRtDriveNotReady: return "drive not ready";
    default: return "error";
  }
}

}  // namespace plat
