// The byte loop shared by DosRead/DosReadAt and DosWrite/DosWriteAt
// (platform-internal).  The host may move fewer bytes than asked; the loop
// calls it again for the rest, each attempt under the rules of
// dos_host_call.h and the call's injected fault (dos_fault_hooks.h).
//
// hostIo(done) moves bytes [done, count) of the caller's buffer and returns
// what the host call returned (bytes moved, or -1 with errno set).
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "platform/dos_fault_hooks.h"
#include "platform/dos_host_call.h"

namespace plat::detail {

// Reads until count bytes, the end of file, or an Ignore answer; *got is the
// number read (left untouched on an error).
template <class HostIo>
DosErr ReadFully(fault_hooks::CallFault& fault, uint16_t count, uint16_t* got, HostIo&& hostIo) {
  uint16_t done = 0;
  while (done < count) {
    ssize_t n = 0;
    const DosErr e = host::Run(host::Op::Read, [&] {
      n = fault_hooks::Attempt(fault, [&] { return hostIo(done); });
      return static_cast<int>(n);
    });
    if (e == host::kIgnored) break;
    if (e != kDosOk) return e;
    if (n == 0) break;  // end of file
    done = static_cast<uint16_t>(done + n);
  }
  *got = done;
  return kDosOk;
}

// Writes until count bytes, a full disk (a short write, as DOS reports it)
// or an Ignore answer; *put is the number written (untouched on an error).
template <class HostIo>
DosErr WriteFully(fault_hooks::CallFault& fault, uint16_t count, uint16_t* put, HostIo&& hostIo) {
  uint16_t done = 0;
  while (done < count) {
    ssize_t n = 0;
    const DosErr e = host::Run(host::Op::Write, [&] {
      n = fault_hooks::Attempt(fault, [&] { return hostIo(done); });
      return static_cast<int>(n);
    });
    if (e == host::kIgnored || e == kDosDiskFull) break;  // full disk: a short write
    if (e != kDosOk) return e;
    done = static_cast<uint16_t>(done + n);
  }
  *put = done;
  return kDosOk;
}

}  // namespace plat::detail
