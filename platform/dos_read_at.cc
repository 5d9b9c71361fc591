// DosReadAt: the seek-and-read of dos_file.h as one positional host read.
#include <unistd.h>

#include "platform/dos_fault_hooks.h"
#include "platform/dos_file.h"
#include "platform/dos_handles.h"
#include "platform/dos_transfer.h"
#include "platform/process_guard.h"

namespace plat {

DosErr DosReadAt(DosHandle h, uint32_t offset, void* buf, uint16_t count, uint16_t* got) {
  detail::CallGuard guard;
  *got = 0;
  detail::OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->canRead) return kDosAccessDenied;
  fault_hooks::CallFault fault = fault_hooks::OnReadCall();
  auto* p = static_cast<uint8_t*>(buf);
  return detail::ReadFully(fault, count, got, [&](uint16_t done) {
    // pread leaves the handle's position alone, so done must shift both buffer and offset: after
    // 100 of 300 bytes the next call asks for 200 at offset + 100. Widening offset first keeps the
    // sum from wrapping at 32 bits.
    return ::pread(f->fd, p + done, count - done, static_cast<off_t>(offset) + done);
  });
}

}  // namespace plat
