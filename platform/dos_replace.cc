// DosReplace: an atomic rename over an existing file (see dos_file.h).
//
// The file that takes the place of an existing one also takes its owner and
// permission bits: a sysop who rewrites a file as root (rbcfg import) or a
// door that rewrites its drop file must not leave the other nodes' users
// unable to read it.  Copying the owner needs the privilege to give a file
// away; without it the owner stays the caller's, and the bits are still
// copied.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_host_call.h"
#include "platform/dos_name.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

constexpr mode_t kPermissionBits = 07777;

// Gives src the owner and permission bits of the existing dst, as far as the
// host lets us; a failure here never stops the replace.
void TakeOverAccess(const std::string& src, const std::string& dst) {
  struct stat old;
  if (::stat(dst.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  if (::chown(src.c_str(), old.st_uid, old.st_gid) != 0) {
    (void)!::chown(src.c_str(), static_cast<uid_t>(-1), old.st_gid);  // the group, if ours
  }
  ::chmod(src.c_str(), old.st_mode & kPermissionBits);  // after chown, which may clear bits
}

}  // namespace

DosErr DosReplace(std::string_view from, std::string_view to) {
  detail::CallGuard guard;
  std::string src, dst;
  if (DosErr e = HostPath(from, &src)) return e;
  if (DosErr e = HostPath(to, &dst)) return e;
  TakeOverAccess(src, dst);
  DosErr e = host::Run(host::Op::Other, [&] { return std::rename(src.c_str(), dst.c_str()); });
  return e == host::kIgnored ? kDosOk : e;
}

}  // namespace plat
