// The positioned calls of dos_file.h, each one host call: DosWriteAt (a
// seek and a write) and DosTruncateAt (a seek and a write of no bytes).
#include <unistd.h>

#include "platform/dos_fault_hooks.h"
#include "platform/dos_file.h"
#include "platform/dos_handles.h"
#include "platform/dos_host_call.h"
#include "platform/dos_transfer.h"
#include "platform/process_guard.h"

namespace plat {

DosErr DosWriteAt(DosHandle h, uint32_t offset, const void* buf, uint16_t count, uint16_t* put) {
  detail::CallGuard guard;
  *put = 0;
  detail::OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->canWrite) return kDosAccessDenied;
  fault_hooks::CallFault fault = fault_hooks::OnWriteCall(f->fd);
  if (fault.kill) {
    // A killed write keeps its first bytes where it was writing to.
    const bool placed = ::lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
    fault_hooks::DieMidWrite(f->fd, buf, placed ? count : 0, fault);
  }
  const auto* p = static_cast<const uint8_t*>(buf);
  return detail::WriteFully(fault, count, put, [&](uint16_t done) {
    return ::pwrite(f->fd, p + done, count - done, static_cast<off_t>(offset) + done);
  });
}

DosErr DosTruncateAt(DosHandle h, uint32_t length) {
  detail::CallGuard guard;
  detail::OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->canWrite) return kDosAccessDenied;
  fault_hooks::CallFault fault = fault_hooks::OnWriteCall(f->fd);
  if (fault.kill) fault_hooks::DieMidWrite(f->fd, nullptr, 0, fault);  // the end stays
  const DosErr e = host::Run(host::Op::Write, [&] {
    return fault_hooks::Attempt(fault, [&] { return ::ftruncate(f->fd, static_cast<off_t>(length)); });
  });
  return e == host::kIgnored ? kDosOk : e;
}

}  // namespace plat
