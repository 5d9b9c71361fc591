// Byte-range locks of function 5Ch on open file description (OFD) locks.
//
// DOS rules kept: a lock is exclusive and never waits; it belongs to the
// handle (its open file description, shared with DosDup copies) and goes when
// the handle is closed; a lock overlapping any region locked through another
// handle (same process or not) fails with 33; so does a lock overlapping a
// region this handle holds already (DOS does not merge regions); an unlock
// must name a region exactly as it was locked, else 33.
//
// Not kept: DOS also refuses reads and writes of a region another handle has
// locked.  Host locks are advisory, and the programs of this system only
// lock regions of files that every peer touches through the locks.
//
// A handle whose host description is read-only (the host would not open the
// file for writing) can only take shared host locks; such locks exclude
// writers' locks but not each other.
#include <fcntl.h>

#include <algorithm>

#include "platform/dos_file.h"
#include "platform/dos_handles.h"
#include "platform/dos_host_call.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

using detail::LockRange;
using detail::OpenFile;

bool Overlaps(const LockRange& r, uint32_t offset, uint32_t length) {
  uint64_t a0 = r.offset, a1 = uint64_t{r.offset} + r.length;
  uint64_t b0 = offset, b1 = uint64_t{offset} + length;
  return a0 < b1 && b0 < a1;
}

// Sets or clears a host lock; *conflict tells a region held elsewhere.
DosErr HostLock(const OpenFile& f, short type, uint32_t offset, uint32_t length, bool* conflict) {
  *conflict = false;
  DosErr e = host::Run(host::Op::Other, [&] {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(offset);
    l.l_len = static_cast<off_t>(length);
    int r = ::fcntl(f.fd, F_OFD_SETLK, &l);
    if (r != 0 && (errno == EAGAIN || errno == EACCES)) {
      *conflict = true;
      return 0;
    }
    return r;
  });
  return e == host::kIgnored ? kDosFailOnInt24 : e;
}

}  // namespace

DosErr DosLock(DosHandle h, uint32_t offset, uint32_t length) {
  detail::CallGuard guard;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (length == 0) return kDosInvalidFunction;
  for (const LockRange& r : f->locks) {
    if (Overlaps(r, offset, length)) return kDosLockViolation;
  }
  bool conflict = false;
  short type = f->hostWritable ? F_WRLCK : F_RDLCK;
  if (DosErr e = HostLock(*f, type, offset, length, &conflict)) return e;
  if (conflict) return kDosLockViolation;
  f->locks.push_back({offset, length});
  return kDosOk;
}

DosErr DosUnlock(DosHandle h, uint32_t offset, uint32_t length) {
  detail::CallGuard guard;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  auto it = std::find_if(f->locks.begin(), f->locks.end(), [&](const LockRange& r) {
    return r.offset == offset && r.length == length;
  });
  if (it == f->locks.end()) return kDosLockViolation;
  bool conflict = false;
  if (DosErr e = HostLock(*f, F_UNLCK, offset, length, &conflict)) return e;
  f->locks.erase(it);
  return kDosOk;
}

}  // namespace plat
