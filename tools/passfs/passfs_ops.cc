// The requests of a passfs mount, each passed to the backing file system.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/passfs/lock_table.h"
#include "tools/passfs/negative_cache.h"
#include "tools/passfs/node_table.h"
#include "tools/passfs/passfs.h"

namespace passfs {
namespace {

// The session's state, set by StartOperations before the session runs.
const Options* gOpt = nullptr;
// Points at the caller's array, so the counts can still be read once the session has ended.
Counts* gCounts = nullptr;
NodeTable* gNodes = nullptr;
LockTable* gLocks = nullptr;
NegativeCache* gMissing = nullptr;

// Requests are served on several threads, so the increment must be atomic. Relaxed order is enough
// because no other data depends on the count.
void Count(Req r) { (*gCounts)[r].fetch_add(1, std::memory_order_relaxed); }

// Gives calls that take a path a way to reach what an open descriptor refers to, whatever its name
// is by now: Self(7) is "/proc/self/fd/7".
std::string Self(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Used for both the attributes and the names the kernel caches. Outside the ac mode it is 0, so
// the kernel asks again at the next use.
double AttrTimeout() { return gOpt->cache == CacheMode::Ac ? gOpt->attrTimeout : 0.0; }

bool IsDialogFile(const char* name) {
  const size_t n = std::strlen(name);
  // The length test keeps the pointer inside the string. "PLAN.DIA" has 8 characters, is compared
  // from index 4 on and matches, since case is ignored.
  return n >= 4 && strcasecmp(name + n - 4, ".dia") == 0;
}

// The client cache of one open file.
void SetOpenCaching(bool dialog, fuse_file_info* fi) {
  if (gOpt->cache == CacheMode::None || (gOpt->cache == CacheMode::Writeback && dialog)) {
    // Reads and writes of this open file bypass the kernel's page cache and reach OpRead and
    // OpWrite directly.
    fi->direct_io = 1;
    fi->keep_cache = 0;
  } else {
    fi->keep_cache = 1;  // the page cache outlives the open, as a client's does
  }
}

// A write-back cache may read pages of a file opened for writing only, and
// places appends itself: the backing file is opened for both, without
// O_APPEND.
int BackingFlags(int flags) {
  // Opening through Self means following a /proc link, which O_NOFOLLOW would refuse with ELOOP.
  flags &= ~(O_NOFOLLOW | O_NOCTTY);
  if (gOpt->cache != CacheMode::Writeback) return flags | O_CLOEXEC;
  // The access mode is a small number and not a set of bits, so it is cleared before the new one
  // goes in. With write-back, O_WRONLY | O_APPEND ends as O_RDWR | O_CLOEXEC.
  if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return (flags & ~O_APPEND) | O_CLOEXEC;
}

// Returns 0 or an errno value, never -1, so callers can pass the result straight to
// fuse_reply_err. An open file is asked through its own descriptor, without going to the node
// table.
int StatNode(fuse_ino_t ino, fuse_file_info* fi, struct stat* st) {
  if (fi != nullptr) return ::fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : errno;
  const int fd = gNodes->Fd(ino);
  if (fd < 0) return ESTALE;
  // The empty path with AT_EMPTY_PATH asks about the node itself, so a symbolic link is described
  // and not followed.
  return ::fstatat(fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Looks name up in parent and answers with the entry (or the error).
void ReplyEntry(fuse_req_t req, fuse_ino_t parent, const char* name) {
  // Doesn't consult gMissing, so the callers, which have just made the name, get the backing
  // directory's own answer.
  fuse_entry_param e{};
  const int err = gNodes->Lookup(parent, name, &e.ino, &e.attr);
  if (err != 0) {
    fuse_reply_err(req, err);
    return;
  }
  e.attr_timeout = e.entry_timeout = AttrTimeout();
  fuse_reply_entry(req, &e);
}

// r is the result of a system call. It must be passed on before anything else can change errno.
void Answer(fuse_req_t req, int r) { fuse_reply_err(req, r < 0 ? errno : 0); }

// ---- names and attributes --------------------------------------------------

void OpInit(void*, fuse_conn_info* conn) {
  // Each capability is asked for only when the kernel offers it, since libfuse ends the session
  // over a wanted one that the kernel lacks.
  if (gOpt->cache == CacheMode::Writeback && (conn->capable & FUSE_CAP_WRITEBACK_CACHE)) {
    conn->want |= FUSE_CAP_WRITEBACK_CACHE;
  }
  // Lets the kernel drop a file's cached pages when fresh attributes show a new size or
  // modification time, which is how changes by another client become visible.
  if (gOpt->cache != CacheMode::None && (conn->capable & FUSE_CAP_AUTO_INVAL_DATA)) {
    conn->want |= FUSE_CAP_AUTO_INVAL_DATA;
  }
  if (gOpt->forwardLocks && (conn->capable & FUSE_CAP_POSIX_LOCKS)) {
    conn->want |= FUSE_CAP_POSIX_LOCKS;
  } else {
    // With --nolock the kernel keeps POSIX locks itself. This has to agree with Operations, which
    // then leaves out getlk and setlk.
    conn->want &= ~FUSE_CAP_POSIX_LOCKS;
  }
  // flock locks are not forwarded in either case: the kernel handles them within this mount.
  conn->want &= ~FUSE_CAP_FLOCK_LOCKS;
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Count(kLookup);
  // A name remembered as missing is answered without asking the backing directory, though the
  // request has been counted.
  if (gMissing->Missing(parent, name)) return void(fuse_reply_err(req, ENOENT));
  fuse_entry_param e{};
  const int err = gNodes->Lookup(parent, name, &e.ino, &e.attr);
  struct stat dir {};
  // Only ENOENT is remembered, along with the parent's attributes. Other errors, such as EACCES,
  // say nothing about whether the name exists, and without the attributes nothing is stored.
  if (err == ENOENT && StatNode(parent, nullptr, &dir) == 0) gMissing->Remember(parent, name, dir);
  if (err != 0) return void(fuse_reply_err(req, err));
  e.attr_timeout = e.entry_timeout = AttrTimeout();
  fuse_reply_entry(req, &e);
}

// n is how many of its lookups of this node the kernel gives back at once. A forget has no answer,
// so fuse_reply_none just releases the request.
void OpForget(fuse_req_t req, fuse_ino_t ino, uint64_t n) {
  Count(kForget);
  gNodes->Forget(ino, n);
  fuse_reply_none(req);
}

// A batch counts as one request: five nodes forgotten together add 1 to kForget, not 5.
void OpForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  Count(kForget);
  for (size_t i = 0; i < count; ++i) gNodes->Forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Count(kGetattr);
  struct stat st {};
  const int err = StatNode(ino, fi, &st);
  if (err != 0) {
    fuse_reply_err(req, err);
    return;
  }
  if (S_ISDIR(st.st_mode)) gMissing->DirectorySeen(ino, st);  // a look at the server
  fuse_reply_attr(req, &st, AttrTimeout());
}

// The kernel sends the "now" bit together with the plain one, so "now" is tested first. If only
// the modification time is to be set, the access time gets UTIME_OMIT and stays as it is.
timespec TimeToSet(const struct stat& attr, int toSet, bool atime) {
  const int setNow = atime ? FUSE_SET_ATTR_ATIME_NOW : FUSE_SET_ATTR_MTIME_NOW;
  const int set = atime ? FUSE_SET_ATTR_ATIME : FUSE_SET_ATTR_MTIME;
  if (toSet & setNow) return {0, UTIME_NOW};
  if (toSet & set) return atime ? attr.st_atim : attr.st_mtim;
  return {0, UTIME_OMIT};
}

// Applies mode, owner, size and times in that order and stops at the first failure; what was
// changed before it stays changed. The times come last because truncating sets the modification
// time itself.
int SetAttributes(fuse_ino_t ino, const struct stat& attr, int toSet, fuse_file_info* fi) {
  const int fd = gNodes->Fd(ino);
  if (fd < 0) return ESTALE;
  const std::string path = Self(fd);
  if ((toSet & FUSE_SET_ATTR_MODE) && ::chmod(path.c_str(), attr.st_mode) != 0) return errno;
  if (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
    // An id of -1 tells fchownat to leave that one alone, so owner and group can be changed
    // separately.
    const uid_t uid = (toSet & FUSE_SET_ATTR_UID) ? attr.st_uid : static_cast<uid_t>(-1);
    const gid_t gid = (toSet & FUSE_SET_ATTR_GID) ? attr.st_gid : static_cast<gid_t>(-1);
    if (::fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  }
  if (toSet & FUSE_SET_ATTR_SIZE) {
    // ftruncate relies on the access granted at open, while truncate checks the file's permissions
    // again. A program that created a read-only file can thus still resize it through its open
    // descriptor.
    const int r = fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), attr.st_size)
                                : ::truncate(path.c_str(), attr.st_size);
    if (r != 0) return errno;
  }
  if (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
               FUSE_SET_ATTR_MTIME_NOW)) {
    const timespec tv[2] = {TimeToSet(attr, toSet, true), TimeToSet(attr, toSet, false)};
    if (::utimensat(AT_FDCWD, path.c_str(), tv, 0) != 0) return errno;
  }
  return 0;
}

void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
  Count(kSetattr);
  const int err = SetAttributes(ino, *attr, toSet, fi);
  if (err != 0) {
    fuse_reply_err(req, err);
    return;
  }
  // The new attributes are read back and sent by OpGetattr, so a successful setattr is counted
  // under kSetattr and under kGetattr and adds 2 to the total.
  OpGetattr(req, ino, fi);
}

// ---- directories -------------------------------------------------------------

struct DirEntry {
  // A copy, because the dirent it comes from belongs to the stream and is gone after closedir.
  std::string name;
  struct stat st;  // inode number and type only
};
using DirList = std::vector<DirEntry>;

// Reads the whole directory now and keeps the list until OpReleasedir. Offsets in OpReaddir can
// then be plain indexes, which stay valid while other clients add or remove names.
void OpOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Count(kOpendir);
  const int node = gNodes->Fd(ino);
  // Opening "." gives a descriptor with a read position of its own, so several listings of one
  // directory don't disturb each other.
  const int fd = node < 0 ? -1 : ::openat(node, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    // errno is saved before close can overwrite it. A failed fdopendir leaves the descriptor to
    // us; after a successful one, closedir closes it.
    const int e = node < 0 ? ESTALE : errno;
    if (fd >= 0) ::close(fd);
    fuse_reply_err(req, e);
    return;
  }
  auto list = std::make_unique<DirList>();
  while (dirent* e = ::readdir(d)) {
    DirEntry entry{e->d_name, {}};
    entry.st.st_ino = e->d_ino;
    entry.st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    list->push_back(std::move(entry));
  }
  ::closedir(d);
  // The open handle now owns the list; OpReleasedir deletes it.
  fi->fh = reinterpret_cast<uint64_t>(list.release());
  fuse_reply_open(req, fi);
}

void OpReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  Count(kReaddir);
  gMissing->DirectoryListed(ino);
  const auto* list = reinterpret_cast<const DirList*>(fi->fh);
  std::vector<char> buf(size);
  size_t used = 0;
  // off is the index of the next entry, and each entry carries its index plus 1. After entry 4,
  // sent with offset 5, the kernel asks again with off 5 and gets entry 5.
  for (size_t i = static_cast<size_t>(off); i < list->size(); ++i) {
    const DirEntry& e = (*list)[i];
    const size_t need = fuse_add_direntry(req, buf.data() + used, size - used, e.name.c_str(),
                                          &e.st, static_cast<off_t>(i + 1));
    // fuse_add_direntry returns the space an entry needs and writes nothing if it doesn't fit.
    // With 40 bytes left and 48 needed, the entry waits for the next call.
    if (need > size - used) break;
    used += need;
  }
  // An empty reply tells the kernel that the listing is at its end.
  fuse_reply_buf(req, buf.data(), used);
}

void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Count(kReleasedir);
  delete reinterpret_cast<DirList*>(fi->fh);
  fuse_reply_err(req, 0);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  Count(kMkdir);
  const int dir = gNodes->Fd(parent);
  if (dir < 0 || ::mkdirat(dir, name, mode) != 0) {
    // When the node has no descriptor no system call was made, so errno means nothing and ESTALE
    // is sent instead.
    fuse_reply_err(req, dir < 0 ? ESTALE : errno);
    return;
  }
  // Done before the reply, so that a lookup following it isn't told that the new name is missing.
  gMissing->Forget(parent, name);
  ReplyEntry(req, parent, name);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Count(kUnlink);
  const int dir = gNodes->Fd(parent);
  if (dir < 0) return void(fuse_reply_err(req, ESTALE));
  // The removed name isn't put into gMissing here; the next lookup that fails does that.
  Answer(req, ::unlinkat(dir, name, 0));
}

void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Count(kRmdir);
  const int dir = gNodes->Fd(parent);
  if (dir < 0) return void(fuse_reply_err(req, ESTALE));
  Answer(req, ::unlinkat(dir, name, AT_REMOVEDIR));
}

void OpRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
              const char* newName, unsigned int flags) {
  Count(kRename);
  if (flags != 0 && !gOpt->renameFlags) return void(fuse_reply_err(req, EINVAL));
  const int from = gNodes->Fd(parent);
  const int to = gNodes->Fd(newParent);
  if (from < 0 || to < 0) return void(fuse_reply_err(req, ESTALE));
  const int r = ::renameat2(from, name, to, newName, flags);
  // Only a rename that worked makes the new name exist. After a failure nothing runs between
  // renameat2 and Answer, so errno is still the rename's.
  if (r == 0) gMissing->Forget(newParent, newName);
  Answer(req, r);
}

void OpLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName) {
  Count(kLink);
  if (!gOpt->links) return void(fuse_reply_err(req, EPERM));
  // The node is linked through its /proc path, so linkat has to follow that link to reach the
  // file; without AT_SYMLINK_FOLLOW it would try to link the /proc entry itself.
  const int node = gNodes->Fd(ino);
  const int to = gNodes->Fd(newParent);
  if (node < 0 || to < 0) return void(fuse_reply_err(req, ESTALE));
  // The server refuses a name it has (EEXIST), whatever this client thinks.
  if (::linkat(AT_FDCWD, Self(node).c_str(), to, newName, AT_SYMLINK_FOLLOW) != 0) {
    return void(fuse_reply_err(req, errno));
  }
  gMissing->Forget(newParent, newName);
  ReplyEntry(req, newParent, newName);
}

void OpStatfs(fuse_req_t req, fuse_ino_t) {
  Count(kStatfs);
  struct statvfs st {};
  // The backing path was made absolute in main, so it still resolves after going into the
  // background changes the working directory. Every node gets the figures of BACKING's own file
  // system.
  if (::statvfs(gOpt->backing.c_str(), &st) != 0) return void(fuse_reply_err(req, errno));
  fuse_reply_statfs(req, &st);
}

// ---- files -----------------------------------------------------------------

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Count(kOpen);
  const int node = gNodes->Fd(ino);
  if (node < 0) return void(fuse_reply_err(req, ESTALE));
  // Each open gets its own descriptor. The file exists already, so the creation flags are taken
  // off.
  const int fd = ::open(Self(node).c_str(), BackingFlags(fi->flags) & ~(O_CREAT | O_EXCL));
  if (fd < 0) return void(fuse_reply_err(req, errno));
  // The node's name is not at hand here; the dialog files are told by the
  // name the descriptor resolves to.
  char target[PATH_MAX] = {};
  // readlink adds no terminator. The zeroed buffer and the byte held back provide it.
  const ssize_t n = ::readlink(Self(fd).c_str(), target, sizeof target - 1);
  SetOpenCaching(n > 0 && IsDialogFile(target), fi);
  fi->fh = static_cast<uint64_t>(fd);
  if (fuse_reply_open(req, fi) != 0) ::close(fd);  // the opener went away
}

void OpCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
  Count(kCreate);
  const int dir = gNodes->Fd(parent);
  if (dir < 0) return void(fuse_reply_err(req, ESTALE));
  // O_EXCL, if given, stays in the flags here, so creating a name the server already has fails
  // with EEXIST.
  const int fd = ::openat(dir, name, BackingFlags(fi->flags) | O_CREAT, mode);
  if (fd < 0) return void(fuse_reply_err(req, errno));
  gMissing->Forget(parent, name);
  fuse_entry_param e{};
  const int err = gNodes->Lookup(parent, name, &e.ino, &e.attr);
  if (err != 0) {
    ::close(fd);
    return void(fuse_reply_err(req, err));
  }
  e.attr_timeout = e.entry_timeout = AttrTimeout();
  SetOpenCaching(IsDialogFile(name), fi);
  fi->fh = static_cast<uint64_t>(fd);
  // If the reply fails, no release will come for this handle, so the descriptor is closed here.
  if (fuse_reply_create(req, &e, fi) != 0) ::close(fd);
}

void OpRead(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  Count(kRead);
  std::vector<char> buf(size);
  // pread takes its own offset, so parallel reads of one descriptor don't interfere. Near the end
  // of the file it returns less: 4096 asked with 100 left gives a reply of 100.
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf.data(), size, off);
  if (n < 0) return void(fuse_reply_err(req, errno));
  fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
}

void OpWrite(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
             fuse_file_info* fi) {
  Count(kWrite);
  // Without write-back the descriptor may carry O_APPEND; Linux then writes at the file's current
  // end and ignores off, so appends from two clients don't overwrite each other.
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, off);
  if (n < 0) return void(fuse_reply_err(req, errno));
  fuse_reply_write(req, static_cast<size_t>(n));
}

void OpFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
  Count(kFlush);
  fuse_reply_err(req, 0);  // every write went to the backing file already
}

void OpRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Count(kRelease);
  const int fd = static_cast<int>(fi->fh);
  // Must come before close: once closed, the number can be given to an open on another thread, and
  // the locks dropped would be those of the new file.
  gLocks->DropFile(fd);
  ::close(fd);
  fuse_reply_err(req, 0);
}

void OpFsync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
  Count(kFsync);
  const int fd = static_cast<int>(fi->fh);
  Answer(req, dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

// ---- locks -----------------------------------------------------------------

void OpGetlk(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, struct flock* l) {
  Count(kGetlk);
  const int err = gLocks->Apply(static_cast<int>(fi->fh), fi->lock_owner, F_GETLK, l);
  if (err != 0) return void(fuse_reply_err(req, err));
  fuse_reply_lock(req, l);
}

void OpSetlk(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, struct flock* l, int sleep) {
  Count(kSetlk);
  fuse_reply_err(req, gLocks->Apply(static_cast<int>(fi->fh), fi->lock_owner,
                                    sleep ? F_SETLKW : F_SETLK, l));
}

}  // namespace

// libfuse answers requests that have no function here, such as symlink, readlink and mknod, with
// ENOSYS.
fuse_lowlevel_ops Operations(const Options& opt) {
  fuse_lowlevel_ops ops{};
  ops.init = OpInit;
  ops.lookup = OpLookup;
  ops.forget = OpForget;
  ops.forget_multi = OpForgetMulti;
  ops.getattr = OpGetattr;
  ops.setattr = OpSetattr;
  ops.opendir = OpOpendir;
  ops.readdir = OpReaddir;
  ops.releasedir = OpReleasedir;
  ops.mkdir = OpMkdir;
  ops.unlink = OpUnlink;
  ops.rmdir = OpRmdir;
  ops.rename = OpRename;
  ops.link = OpLink;
  ops.statfs = OpStatfs;
  ops.open = OpOpen;
  ops.create = OpCreate;
  ops.read = OpRead;
  ops.write = OpWrite;
  ops.flush = OpFlush;
  ops.release = OpRelease;
  ops.fsync = OpFsync;
  if (opt.forwardLocks) {  // without them the kernel locks within the mount
    ops.getlk = OpGetlk;
    ops.setlk = OpSetlk;
  }
  return ops;
}

// Keeps the addresses of opt and counts, so both must outlive the session.
void StartOperations(const Options& opt, int rootFd, Counts* counts) {
  gOpt = &opt;
  gCounts = counts;
  // The tables are built on the first call only. A second call would switch the options and counts
  // but keep the first root descriptor and negative timeout.
  static NodeTable nodes(rootFd);
  static LockTable locks;
  static NegativeCache missing(opt.negativeTimeout);
  gNodes = &nodes;
  gLocks = &locks;
  gMissing = &missing;
}

}  // namespace passfs
