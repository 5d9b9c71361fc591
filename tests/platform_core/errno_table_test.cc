// The errno table and the critical errors built from it.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/dos_host_call.h"

namespace plat {
namespace {

// One row: a host errno, the DOS number it must turn into, and the fault kind, where None marks an
// ordinary failure that raises no critical error.
struct ErrnoCase {
  int err;
  DosErr dos;
  HostFault fault;
};

TEST(ErrnoTable, MapsHostErrorsToDosNumbers) {
  const ErrnoCase cases[] = {
      {ENOENT, kDosFileNotFound, HostFault::None},
      {ENOTDIR, kDosPathNotFound, HostFault::None},
      {EMFILE, kDosTooManyOpenFiles, HostFault::None},
      {EACCES, kDosAccessDenied, HostFault::None},
      {EISDIR, kDosAccessDenied, HostFault::None},
      {EBADF, kDosInvalidHandle, HostFault::None},
      {EXDEV, kDosNotSameDevice, HostFault::None},
      {EEXIST, kDosFileExists, HostFault::None},
      {ENOSPC, kDosDiskFull, HostFault::None},
      {EIO, kDosGeneralFailure, HostFault::Media},
      {ENXIO, kDosNotReady, HostFault::NotReady},
      {ENOMEDIUM, kDosNotReady, HostFault::NotReady},
      {EROFS, kDosWriteProtect, HostFault::WriteProtect},
      {ESTALE, kDosNetNameDeleted, HostFault::Network},
      {ETIMEDOUT, kDosUnexpectedNetError, HostFault::Network},
      {12345, kDosGeneralFailure, HostFault::None},  // unknown: plain failure
  };
  // Both entry points are checked against the same row, so ClassifyErrno and DosErrorFromErrno
  // must agree on the DOS number.
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(c.err);
    HostError e = ClassifyErrno(c.err);
    EXPECT_EQ(e.dos, c.dos);
    EXPECT_EQ(e.fault, c.fault);
    EXPECT_EQ(DosErrorFromErrno(c.err), c.dos);
  }
}

TEST(ErrnoTable, LockConflictErrnosAreNotCritical) {
  // A refused F_OFD_SETLK gives EAGAIN/EACCES: never a critical error.
  EXPECT_EQ(ClassifyErrno(EAGAIN).fault, HostFault::None);
  EXPECT_EQ(ClassifyErrno(EACCES).fault, HostFault::None);
}

struct CritCase {
  int err;
  host::Op op;
  uint8_t code;
  uint16_t ext;
  uint8_t cls;
};

// The operation decides how a media fault is named: EIO gives a read fault for Read, a write fault
// for Write and a general failure for Other. With ESTALE the code is only a general failure, and
// the extended error keeps the network cause.
TEST(ErrnoTable, CriticalErrorsCarryTheInt24Code) {
  const CritCase cases[] = {
      {EIO, host::Op::Read, kCritReadFault, kDosReadFault, kClassMedia},
      {EIO, host::Op::Write, kCritWriteFault, kDosWriteFault, kClassMedia},
      {EIO, host::Op::Other, kCritGeneralFailure, kDosGeneralFailure, kClassMedia},
      {ENXIO, host::Op::Read, kCritDriveNotReady, kDosNotReady, kClassTemporary},
      {EROFS, host::Op::Write, kCritWriteProtect, kDosWriteProtect, kClassMedia},
      {ESTALE, host::Op::Read, kCritGeneralFailure, kDosNetNameDeleted, kClassTemporary},
  };
  for (const CritCase& c : cases) {
    SCOPED_TRACE(c.err);
    // Classification comes first and the operation refines it. EIO alone classifies as
    // kDosGeneralFailure, but for Read the extended error here must be kDosReadFault.
    CriticalError e = host::CriticalFor(ClassifyErrno(c.err), c.op);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.extendedError, c.ext);
    EXPECT_EQ(e.errorClass, c.cls);
  }
}

}  // namespace
}  // namespace plat
