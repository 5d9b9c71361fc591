// DOS file services on names: delete, rename, attributes, find-first.
//
// Rename never replaces, as DOS never does, also where this machine's view
// of the directory lags behind the file server's (a network client that
// remembers the target missing): the host's rename-without-replace, or,
// where the file system has none (NFS, an older kernel), a link under the
// new name, which the server refuses when the name exists, then the old
// name unlinked.  Only where hard links are not supported either (FAT, an
// SMB share without the unix extensions) and for directories is it a plain
// rename, checked beforehand by a look at the target.  A program stopped
// between the link and the unlink leaves the file under both names, whole;
// DosCreate gives such a name a file of its own rather than cutting the
// file both names hold (dos_file.cc).
//
// Attributes on this host: directory = a host directory; read-only = the
// owner has no write permission (setting it clears every write bit, clearing
// it gives the owner write permission back); regular files always report
// archive.  Hidden, system, archive and the NetWare shareable bit (0x80) are
// accepted by DosSetAttr and not kept.  Volume labels do not exist here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_file.h"
#include "platform/dos_host_call.h"
#include "platform/dos_name.h"
#include "platform/dos_share.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

using detail::CallGuard;

// The largest size a 32-bit DOS file size can hold.
constexpr uint32_t kMaxDosSize = 0xFFFFFFFFu;

// An ignored critical error counts as a failure here, since the callers go on to read *st.
DosErr Stat(const std::string& path, struct stat* st) {
  DosErr e = host::Run(host::Op::Other, [&] { return ::stat(path.c_str(), st); });
  return e == host::kIgnored ? kDosFailOnInt24 : e;
}

// For calls that either happen or do not, Ignore has no meaning of its own and becomes error 83.
DosErr Checked(DosErr e) { return e == host::kIgnored ? kDosFailOnInt24 : e; }

uint8_t AttrOf(const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    a |= kAttrArchive;
  }
  // Only the owner's write bit counts, so a file of mode 0464 reports read-only although its group
  // may write.
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  return a;
}

// Device and inode identify the file itself, whichever name led to it.
bool InUse(const struct stat& st, const std::string& path) {
  return detail::ShareInUse({st.st_dev, st.st_ino}, path);
}

// No hard links on this file system (FAT, an SMB share without the unix
// extensions) or for this file.
bool NoLinksHere(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP; }

// Did a link() of src that answered EEXIST go through all the same?  A
// network client may send the call twice (the answer to the first was
// lost) and get EEXIST for its own new name; the server then counts one
// name more on src than before.
bool LinkWentThrough(const std::string& src, nlink_t before) {
  struct statx sx {};
  return ::statx(AT_FDCWD, src.c_str(), AT_STATX_FORCE_SYNC, STATX_NLINK, &sx) == 0 &&
         sx.stx_nlink > before;
}

// One attempt at the rename that never replaces: 0, or -1 with errno
// (EEXIST: dst is there, as the server sees it).
int RenameNoReplace(const std::string& src, const std::string& dst, const struct stat& st) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot rename without replacing (NFS, an older
  // kernel): a new name by link(), which the server refuses when the name
  // exists whatever this machine believes, then the old name goes.
  if (S_ISDIR(st.st_mode)) return ::rename(src.c_str(), dst.c_str());  // no links of directories
  if (::link(src.c_str(), dst.c_str()) != 0) {
    if (NoLinksHere(errno)) return ::rename(src.c_str(), dst.c_str());
    if (errno != EEXIST || !LinkWentThrough(src, st.st_nlink)) return -1;
  }
  if (::unlink(src.c_str()) == 0) return 0;
  const int err = errno;
  (void)::unlink(dst.c_str());  // the new name again: as before the call
  errno = err;
  return -1;
}

}  // namespace

DosErr DosDelete(std::string_view name) {
  CallGuard guard;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  struct stat st;
  if (DosErr e = Stat(path, &st)) return e;
  // unlink() asks for write permission on the directory, not on the file, so a read-only file has
  // to be refused here.
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return kDosAccessDenied;
  if (InUse(st, path)) return kDosSharingViolation;
  return Checked(host::Run(host::Op::Other, [&] { return ::unlink(path.c_str()); }));
}

DosErr DosRenameNew(std::string_view from, std::string_view to) {
  CallGuard guard;
  std::string src, dst;
  if (DosErr e = HostPath(from, &src)) return e;
  if (DosErr e = HostPath(to, &dst)) return e;
  struct stat st;
  if (DosErr e = Stat(src, &st)) return e;
  struct stat other;
  if (::stat(dst.c_str(), &other) == 0) return kDosFileExists;
  if (!S_ISDIR(st.st_mode) && InUse(st, src)) return kDosSharingViolation;
  return Checked(host::Run(host::Op::Other, [&] { return RenameNoReplace(src, dst, st); }));
}

DosErr DosRename(std::string_view from, std::string_view to) {
  const DosErr e = DosRenameNew(from, to);
  return e == kDosFileExists ? kDosAccessDenied : e;  // DOS never replaces
}

DosErr DosGetAttr(std::string_view name, uint8_t* attr) {
  CallGuard guard;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  struct stat st;
  if (DosErr e = Stat(path, &st)) return e;
  *attr = AttrOf(st);
  return kDosOk;
}

DosErr DosSetAttr(std::string_view name, uint8_t attr) {
  CallGuard guard;
  // These bits are refused before the name is looked at, so the answer is the same for a missing
  // file.
  if (attr & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  struct stat st;
  if (DosErr e = Stat(path, &st)) return e;
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  mode_t mode = st.st_mode & 07777;
  // Setting and then clearing read-only need not restore the mode: 0664 becomes 0444, then 0644.
  mode = (attr & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  // With nothing to change chmod() is skipped; it would fail for a user who does not own the file,
  // even with the same mode.
  if (mode == (st.st_mode & 07777)) return kDosOk;
  return Checked(host::Run(host::Op::Other, [&] { return ::chmod(path.c_str(), mode); }));
}

DosErr DosFindFirst(std::string_view name, uint8_t attr, DosFindResult* out) {
  CallGuard guard;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  // Only a search for the label alone ends here; the volume bit combined with others goes on as a
  // normal search.
  if (attr == kAttrVolume) return kDosNoMoreFiles;
  struct stat st;
  DosErr e = Stat(path, &st);
  // A search reports a missing file as "no more files"; other errors, such as a missing path, pass
  // through unchanged.
  if (e == kDosFileNotFound) return kDosNoMoreFiles;
  if (e != kDosOk) return e;
  // A directory is found only when the caller asks for directories; a read-only file is returned
  // whatever attr says.
  if (S_ISDIR(st.st_mode) && (attr & kAttrDirectory) == 0) return kDosNoMoreFiles;
  out->attr = AttrOf(st);
  // A file of 5 GB reports 4294967295 bytes instead of its size modulo 2^32.
  out->size = st.st_size > int64_t{kMaxDosSize} ? kMaxDosSize : static_cast<uint32_t>(st.st_size);
  size_t slash = path.rfind('/');
  out->name = slash == std::string::npos ? path : path.substr(slash + 1);
  return kDosOk;
}

// With attr 0 a directory does not count as existing, and any error also gives false.
bool DosExists(std::string_view name) {
  DosFindResult r;
  return DosFindFirst(name, 0, &r) == kDosOk;
}

}  // namespace plat
