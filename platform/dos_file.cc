// DOS file services on handles: create, open, close, read, write, seek,
// duplicate, commit, size.  Errors follow dos_host_call.h; sharing modes
// dos_share.h; the handle table dos_handles.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "platform/dos_fault_hooks.h"
#include "platform/dos_file.h"
#include "platform/dos_handles.h"
#include "platform/dos_host_call.h"
#include "platform/dos_name.h"
#include "platform/dos_share.h"
#include "platform/dos_transfer.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

using detail::CallGuard;
using detail::OpenFile;

constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kReservedBit = 0x08;
constexpr uint8_t kShareMask = 0x70;
// Bit 7 (0x80, no inherit) is accepted and needs nothing: host descriptors
// are opened close-on-exec and a forked child forgets them (dos_handles.cc).
constexpr uint32_t kMaxDosPosition = 0xFFFFFFFFu;

bool ReadOnlyMode(mode_t m) { return (m & S_IWUSR) == 0; }

// What a name that is not a regular file is, for the sysop.
const char* KindOf(mode_t m) {
  if (S_ISDIR(m)) return "a directory";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a plain file";
}

// The sharing claim of an open mode byte (already validated).
detail::ShareClaim ClaimOf(uint8_t mode, bool readOnlyFile) {
  detail::ShareClaim c;
  uint8_t access = mode & kAccessMask;
  c.read = access == kAccessRead || access == kAccessReadWrite;
  c.write = access == kAccessWrite || access == kAccessReadWrite;
  switch (mode & kShareMask) {
    case kShareCompat:
      // DOS treats a compatibility-mode read of a read-only file as deny write.
      if (access == kAccessRead && readOnlyFile) {
        c.denyWrite = true;
      } else {
        c.compat = true;
      }
      break;
    case kShareDenyAll: c.denyRead = c.denyWrite = true; break;
    case kShareDenyWrite: c.denyWrite = true; break;
    case kShareDenyRead: c.denyRead = true; break;
    default: break;  // deny none
  }
  return c;
}

DosErr StatPath(const std::string& path, struct stat* st) {
  return host::Run(host::Op::Other, [&] { return ::stat(path.c_str(), st); });
}

// Turns a host result of the Run rules into the DOS result of a call that
// cannot be ignored.
DosErr NotIgnorable(DosErr e) { return e == host::kIgnored ? kDosFailOnInt24 : e; }

// Opens the host file for a handle.  Read-only handles still get a read/write
// description when the host allows it, so that their locks can be exclusive.
DosErr OpenHost(const std::string& path, bool wantWrite, int extraFlags, mode_t createMode,
                int* fd, bool* writable) {
  // Non-blocking: a FIFO put in a file's place since the check is not
  // waited for (Register refuses it, and clears the flag for a file).
  constexpr int kBase = O_CLOEXEC | O_NONBLOCK;
  if (!wantWrite && (extraFlags & O_CREAT) == 0) {
    int f = ::open(path.c_str(), O_RDWR | kBase);
    if (f >= 0) {
      *fd = f;
      *writable = true;
      return kDosOk;
    }
  }
  int flags = (wantWrite ? O_RDWR : O_RDONLY) | kBase | extraFlags;
  DosErr e = host::Run(host::Op::Other, [&] {
    *fd = ::open(path.c_str(), flags, createMode);
    return *fd;
  });
  *writable = wantWrite;
  return NotIgnorable(e);
}

// Registers an opened descriptor: inode, sharing, handle slot.  Only a
// regular file becomes a handle.
DosErr Register(std::shared_ptr<OpenFile> f, DosHandle* h) {
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;  // ~OpenFile closes it
  // A regular file: blocking I/O from here on, as every call expects.
  const int flags = ::fcntl(f->fd, F_GETFL);
  if (flags >= 0) ::fcntl(f->fd, F_SETFL, flags & ~O_NONBLOCK);
  f->inode = {st.st_dev, st.st_ino};
  if (DosErr e = detail::ShareJoin(*f)) return e;
  return detail::AddHandle(std::move(f), h);
}

}  // namespace

DosErr DosOpen(std::string_view name, uint8_t mode, DosHandle* h) {
  CallGuard guard;
  *h = kNoHandle;
  uint8_t access = mode & kAccessMask;
  if (access > kAccessReadWrite || (mode & kReservedBit) != 0 ||
      (mode & kShareMask) > kShareDenyNone) {
    return kDosInvalidAccess;
  }
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  struct stat st;
  if (DosErr e = NotIgnorable(StatPath(path, &st))) return e;
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  bool readOnly = ReadOnlyMode(st.st_mode);
  auto f = std::make_shared<OpenFile>();
  f->canRead = access != kAccessWrite;
  f->canWrite = access != kAccessRead;
  if (f->canWrite && readOnly) return kDosAccessDenied;
  f->claim = ClaimOf(mode, readOnly);
  f->hostPath = path;
  if (DosErr e = OpenHost(path, f->canWrite, 0, 0, &f->fd, &f->hostWritable)) return e;
  return Register(std::move(f), h);
}

namespace {

// DosCreate, or with mustBeNew DosCreateNew: the host's exclusive create
// decides between two programs creating the same name at once.
DosErr CreateFile(std::string_view name, uint8_t attr, bool mustBeNew, DosHandle* h) {
  CallGuard guard;
  *h = kNoHandle;
  if (attr & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
  std::string path;
  if (DosErr e = HostPath(name, &path)) return e;
  struct stat st;
  bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && mustBeNew) return kDosFileExists;
  if (existed && (!S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode))) return kDosAccessDenied;
  if (existed && st.st_nlink > 1) {
    // Cutting the file would cut it under its other names too: this name
    // gets a new file.
    if (DosErr e = NotIgnorable(host::Run(host::Op::Other, [&] { return ::unlink(path.c_str()); })))
      return e;
    existed = false;
  }
  auto f = std::make_shared<OpenFile>();
  f->canRead = f->canWrite = true;
  f->claim = ClaimOf(kModeCompatRW, false);
  f->hostPath = path;
  f->dirUnsynced = !existed;
  constexpr mode_t kNewFileMode = 0666;
  const int flags = mustBeNew ? O_CREAT | O_EXCL : O_CREAT;
  if (DosErr e = OpenHost(path, true, flags, kNewFileMode, &f->fd, &f->hostWritable)) return e;
  int fd = f->fd;
  DosHandle got = kNoHandle;
  if (DosErr e = Register(std::move(f), &got)) return e;
  // Truncate only once the sharing rules have let us in.
  DosErr e = mustBeNew ? kDosOk
                       : NotIgnorable(host::Run(host::Op::Other, [&] { return ::ftruncate(fd, 0); }));
  if (e == kDosOk && (attr & kAttrReadOnly)) {
    e = NotIgnorable(host::Run(host::Op::Other, [&] {
      struct stat now;
      if (::fstat(fd, &now) != 0) return -1;
      return ::fchmod(fd, now.st_mode & ~mode_t{0222});
    }));
  }
  if (e != kDosOk) {
    detail::RemoveHandle(got);
    return e;
  }
  *h = got;
  return kDosOk;
}

}  // namespace

DosErr DosCreate(std::string_view name, uint8_t attr, DosHandle* h) {
  return CreateFile(name, attr, false, h);
}

DosErr DosCreateNew(std::string_view name, uint8_t attr, DosHandle* h) {
  return CreateFile(name, attr, true, h);
}

std::string DosNotAFileReason(std::string_view name) {
  std::string path;
  struct stat st;
  if (HostPath(name, &path) != kDosOk || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return "";
  return std::string("not a regular file (") + KindOf(st.st_mode) + ")";
}

std::string DosFailureText(std::string_view verb, std::string_view name, DosErr e) {
  std::string text = std::string(verb) + " " + std::string(name);
  if (e == kDosAccessDenied) {
    if (const std::string why = DosNotAFileReason(name); !why.empty()) text += ": " + why;
  }
  return text;
}

DosErr DosClose(DosHandle h) {
  CallGuard guard;
  std::shared_ptr<OpenFile> f = detail::SharedFileOf(h);
  if (!f) return kDosInvalidHandle;
  detail::RemoveHandle(h);
  if (f.use_count() > 1) return kDosOk;  // a duplicate still names it
  // Last handle: close here so that a deferred write error can be reported.
  detail::ShareLeave(*f);
  int fd = f->fd;
  f->fd = -1;
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return kDosOk;
}

DosErr DosRead(DosHandle h, void* buf, uint16_t count, uint16_t* got) {
  CallGuard guard;
  *got = 0;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->canRead) return kDosAccessDenied;
  fault_hooks::CallFault fault = fault_hooks::OnReadCall();
  auto* p = static_cast<uint8_t*>(buf);
  return detail::ReadFully(fault, count, got, [&](uint16_t done) {
    return ::read(f->fd, p + done, count - done);
  });
}

DosErr DosWrite(DosHandle h, const void* buf, uint16_t count, uint16_t* put) {
  CallGuard guard;
  *put = 0;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->canWrite) return kDosAccessDenied;
  fault_hooks::CallFault fault = fault_hooks::OnWriteCall(f->fd);
  if (fault.kill) fault_hooks::DieMidWrite(f->fd, buf, count, fault);
  if (count == 0) {
    // DOS: a write of no bytes sets the file's end at the position.
    DosErr e = host::Run(host::Op::Write, [&] {
      return fault_hooks::Attempt(fault, [&] {
        off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        return pos < 0 ? -1 : ::ftruncate(f->fd, pos);
      });
    });
    return e == host::kIgnored ? kDosOk : e;
  }
  const auto* p = static_cast<const uint8_t*>(buf);
  return detail::WriteFully(fault, count, put, [&](uint16_t done) {
    return ::write(f->fd, p + done, count - done);
  });
}

DosErr DosSeek(DosHandle h, int32_t offset, uint8_t origin, uint32_t* pos) {
  CallGuard guard;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (origin > kSeekEnd) return kDosInvalidFunction;
  int whence = origin == kSeekSet ? SEEK_SET : origin == kSeekCur ? SEEK_CUR : SEEK_END;
  int64_t base = 0;
  if (whence != SEEK_SET) {
    DosErr e = NotIgnorable(host::Run(host::Op::Other, [&] {
      off_t b = ::lseek(f->fd, 0, whence);
      base = b;
      return b < 0 ? -1 : 0;
    }));
    if (e != kDosOk) return e;
  }
  // From the start the offset is unsigned, as DOS takes CX:DX (a caller may
  // pass a 32-bit position through the signed parameter); from the current
  // position or the end it is signed.
  int64_t target = whence == SEEK_SET ? int64_t{static_cast<uint32_t>(offset)} : base + offset;
  if (target < 0 || target > int64_t{kMaxDosPosition}) return kDosSeekError;
  DosErr e = NotIgnorable(host::Run(host::Op::Other, [&] {
    return ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0 ? -1 : 0;
  }));
  if (e != kDosOk) return e;
  if (pos != nullptr) *pos = static_cast<uint32_t>(target);
  return kDosOk;
}

DosErr DosDup(DosHandle h, DosHandle* dup) {
  CallGuard guard;
  *dup = kNoHandle;
  std::shared_ptr<OpenFile> f = detail::SharedFileOf(h);
  if (!f) return kDosInvalidHandle;
  return detail::AddHandle(std::move(f), dup);
}

DosErr DosCommit(DosHandle h) {
  CallGuard guard;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  fault_hooks::CallFault fault = fault_hooks::OnCommitCall();
  DosErr e = host::Run(host::Op::Flush, [&] {
    int r = fault_hooks::Attempt(fault, [&] { return ::fdatasync(f->fd); });
    if (r != 0 && errno == EINVAL) return 0;  // nothing to flush on this kind of file
    return r;
  });
  if (e == host::kIgnored) return kDosOk;
  if (e != kDosOk) return e;
  fault_hooks::OnCommitted(f->fd);
  if (f->dirUnsynced) {
    // A new file's directory entry: DOS writes it at the commit too.
    std::string dir = f->hostPath.substr(0, f->hostPath.rfind('/') + 1);
    int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
    f->dirUnsynced = false;
  }
  return kDosOk;
}

DosErr DosFileSize(DosHandle h, uint32_t* size) {
  CallGuard guard;
  OpenFile* f = detail::FileOf(h);
  if (f == nullptr) return kDosInvalidHandle;
  struct stat st;
  DosErr e = NotIgnorable(host::Run(host::Op::Other, [&] { return ::fstat(f->fd, &st); }));
  if (e != kDosOk) return e;
  *size = st.st_size > int64_t{kMaxDosPosition} ? kMaxDosPosition
                                                 : static_cast<uint32_t>(st.st_size);
  return kDosOk;
}

}  // namespace plat
