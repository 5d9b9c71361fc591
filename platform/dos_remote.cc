// Files on a drive that several machines share: DosIsRemote (IOCTL 440Ah,
// "is the handle remote"), DosRevalidate, DosRevalidateEntry and
// DosSameMount.
//
// Remote here means: this machine's view of the file may lag behind the
// file server's.  A file system that keeps one copy of every page for all
// its users (a disk of this machine, a RAM disk, an overlay of those) is
// local; every other file system (NFS, SMB, a user-space file system, one
// this list does not know) is remote, so that an unknown one costs time,
// never data.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/dos_handles.h"
#include "platform/dos_host_call.h"
#include "platform/dos_name.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

// File systems whose every user shares one page cache on this machine.
// (The few the kernel's magic.h does not name are spelled out.)
constexpr long kZfsMagic = 0x2FC12FC1;
constexpr long kBcachefsMagic = 0xCA451A4E;
constexpr long kJfsMagic = 0x3153464A;
constexpr long kNtfs3Magic = 0x5346544E;
constexpr std::array<long, 16> kLocalTypes = {
    EXT4_SUPER_MAGIC,  // also ext2 and ext3
    XFS_SUPER_MAGIC,  BTRFS_SUPER_MAGIC,     TMPFS_MAGIC,       RAMFS_MAGIC,
    OVERLAYFS_SUPER_MAGIC, F2FS_SUPER_MAGIC, kZfsMagic,         kBcachefsMagic,
    kJfsMagic,        REISERFS_SUPER_MAGIC,  MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC,
    kNtfs3Magic,      SQUASHFS_MAGIC,        ISOFS_SUPER_MAGIC};

testing::RemoteRule gRule = testing::RemoteRule::kAsTheHostSays;

bool LocalType(long type) {
  for (long t : kLocalTypes) {
    if (t == type) return true;
  }
  return false;
}

// The rule's answer, or the file system's type when the rule leaves it to
// the host: fs() fills a statfs (0, or -1 with errno).
template <class StatFs>
DosErr RemoteByRule(StatFs&& fs, bool* remote) {
  *remote = false;
  switch (gRule) {
    case testing::RemoteRule::kEveryFileLocal: return kDosOk;
    case testing::RemoteRule::kEveryFileRemote: *remote = true; return kDosOk;
    case testing::RemoteRule::kAsTheHostSays: break;
  }
  struct statfs st {};
  const DosErr e = host::Run(host::Op::Other, [&] { return fs(&st); });
  if (e == host::kIgnored) return kDosFailOnInt24;
  if (e != kDosOk) return e;
  *remote = !LocalType(static_cast<long>(st.f_type));
  return kDosOk;
}

// The directory that holds a host path.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace testing {
void SetRemoteRule(RemoteRule rule) { gRule = rule; }
}  // namespace testing

DosErr DosIsRemote(DosHandle h, bool* remote) {
  detail::CallGuard guard;
  *remote = false;
  detail::OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  return RemoteByRule([&](struct statfs* st) { return ::fstatfs(f->fd, st); }, remote);
}

DosErr DosRevalidate(DosHandle h) {
  detail::CallGuard guard;
  detail::OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  // The attributes first, asked of the server (its size and times; a
  // client that sees the times changed drops its pages itself) ...
  struct statx sx {};
  const DosErr e = host::Run(host::Op::Read, [&] {
    return ::statx(f->fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
                   STATX_SIZE | STATX_MTIME | STATX_CTIME, &sx);
  });
  if (e == host::kIgnored) return kDosOk;
  if (e != kDosOk) return e;
  // ... then the pages, whatever the times say (a server's clock may tick
  // too coarsely to show two changes within one tick).  Reads from here on
  // fetch only the bytes asked for: no read-ahead that could complete after
  // the caller's lock is given up and keep a page from before the next
  // writer's change.
  (void)::posix_fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED);
  (void)::posix_fadvise(f->fd, 0, 0, POSIX_FADV_RANDOM);
  return kDosOk;
}

DosErr DosRevalidateEntry(std::string_view name) {
  detail::CallGuard guard;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  const std::string dir = DirectoryOf(path);
  bool remote = false;
  if (DosErr e = RemoteByRule([&](struct statfs* st) { return ::statfs(dir.c_str(), st); }, &remote))
    return e;
  if (!remote) return kDosOk;
  struct statx sx {};
  const DosErr e = host::Run(host::Op::Other, [&] {
    return ::statx(AT_FDCWD, dir.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx);
  });
  return e == host::kIgnored ? kDosFailOnInt24 : e;
}

DosErr DosSameMount(std::string_view a, std::string_view b, bool* same) {
  detail::CallGuard guard;
  *same = false;
  std::string pathA, pathB;
  if (DosErr e = HostPath(a, &pathA)) return e;
  if (DosErr e = HostPath(b, &pathB)) return e;
  struct stat stA {}, stB {};
  DosErr e = host::Run(host::Op::Other, [&] { return ::stat(pathA.c_str(), &stA); });
  if (e == kDosOk) e = host::Run(host::Op::Other, [&] { return ::stat(pathB.c_str(), &stB); });
  if (e == host::kIgnored) return kDosFailOnInt24;
  if (e != kDosOk) return e;
  *same = stA.st_dev == stB.st_dev;
  return kDosOk;
}

}  // namespace plat
