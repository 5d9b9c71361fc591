// DOS file services on names: delete, rename, attributes, find-first.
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

DosErr DosRename(std::string_view from, std::string_view to) {
  CallGuard guard;
  std::string src, dst;
  if (DosErr e = HostPath(from, &src)) return e;
  if (DosErr e = HostPath(to, &dst)) return e;
  struct stat st;
  if (DosErr e = Stat(src, &st)) return e;
  struct stat other;
  // Renaming a name to itself is refused too, as the target then exists.
  if (::stat(dst.c_str(), &other) == 0) return kDosAccessDenied;  // DOS never replaces
  if (!S_ISDIR(st.st_mode) && InUse(st, src)) return kDosSharingViolation;
  return Checked(host::Run(host::Op::Other, [&] {
    // The kernel tests for the target and renames in one step, so a file created since the check
    // above is not replaced.
    int r = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) r = ::rename(src.c_str(), dst.c_str());  // no NOREPLACE here
    // A target that turns up late gives the same access denied as one found by the check above,
    // not "file exists".
    if (r != 0 && errno == EEXIST) errno = EACCES;
    return r;
  }));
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
