/*
 * Turns the errno of a failed host call into its DOS outcome. AfterError classifies it, offers a
 * fault to the critical-error handler in the form CriticalFor gives it, and maps the answer to a
 * retry, an ignore or an error number for the loop in Run.
 */
#include "platform/dos_host_call.h"

namespace plat::host {

CriticalError CriticalFor(const HostError& e, Op op) {
  switch (e.fault) {
    case HostFault::Media:
      if (op == Op::Read) return {kCritReadFault, kDosReadFault, kClassMedia};
      if (op == Op::Write) return {kCritWriteFault, kDosWriteFault, kClassMedia};
      return {kCritGeneralFailure, kDosGeneralFailure, kClassMedia};
    case HostFault::NotReady:
      return {kCritDriveNotReady, kDosNotReady, kClassTemporary};
    case HostFault::WriteProtect:
      return {kCritWriteProtect, kDosWriteProtect, kClassMedia};
    case HostFault::Network:
      return {kCritGeneralFailure, e.dos, kClassTemporary};
    case HostFault::None:
      break;
  }
  return {kCritGeneralFailure, e.dos, kClassMedia};
}

DosErr AfterError(int err, Op op, int* retries) {
  HostError e = ClassifyErrno(err);
  if (e.fault == HostFault::None) return e.dos;
  switch (RaiseCriticalError(CriticalFor(e, op))) {
    case CriticalAction::Retry:
      // The count goes up before the test, so kMaxCriticalRetries Retry answers are honoured and
      // the next one fails the call.
      if (++*retries > kMaxCriticalRetries) return kDosFailOnInt24;
      return kRetryNow;
    case CriticalAction::Ignore:
      return op == Op::Other ? kDosFailOnInt24 : kIgnored;
    case CriticalAction::Abort:  // RaiseCriticalError does not come back
    case CriticalAction::Fail:
      break;
  }
  return kDosFailOnInt24;
}

}  // namespace plat::host
