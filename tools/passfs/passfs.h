// passfs: a pass-through file system (libfuse3, its low-level interface)
// for the two-client test rig.  Every call on the mount point goes to the
// same name under the backing directory, the "server's" directory.  Two
// passfs processes on one backing directory are two clients of one server:
// each mount has its own kernel page cache and attribute cache, as two
// machines mounting one share have; byte-range locks are forwarded to the
// backing file, so they conflict between the mounts as a server's locks do
// between its clients.
//
// The pieces: passfs_main.cc (command line, the session), node_table.h
// (the mount's inodes), passfs_ops.cc (the requests), lock_table.h (the
// forwarded locks), negative_cache.h (the names a client remembers as
// missing).
#pragma once
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace passfs {

// What the mount caches, each mode standing for a client setting:
//   None       no client cache: every read and write goes to the server
//              (direct I/O), attributes never cached
//   Noac       page cache kept, revalidated on every read: attributes are
//              never cached, and a changed modification time drops the pages
//   Ac         page cache kept, attributes and names cached attrTimeout
//              seconds
//   Writeback  write-back page cache (the client keeps writes and sizes of
//              its own until it flushes), revalidated as Noac; the dialog
//              files (*.DIA) uncached
enum class CacheMode { None, Noac, Ac, Writeback };

struct Options {
  CacheMode cache = CacheMode::Ac;
  bool forwardLocks = true;  // false: locks hold only among this mount's programs
  double attrTimeout = 3.0;  // seconds, CacheMode::Ac
  // A client whose names found missing are remembered this long
  // (negative_cache.h); 0: never remembered.
  double negativeTimeout = 0.0;
  // false: a rename with flags (no-replace, exchange) is refused with
  // EINVAL, as an NFS client or an older kernel refuses it.
  bool renameFlags = true;
  // false: hard links are refused with EPERM, as on a FAT file system or
  // an SMB share without the unix extensions.
  bool links = true;
  std::string stats;         // file for the request counts at the end ("" none)
  int readyFd = -1;          // gets "ready\n" once mounted
  bool background = false;   // into the background once mounted
  std::string backing;       // absolute
  std::string mountPoint;
};

// The requests counted (one each as the kernel sends it).
enum Req : size_t {
  kLookup, kForget, kGetattr, kSetattr, kOpendir, kReaddir, kReleasedir, kOpen, kCreate,
  kRead, kWrite, kFlush, kRelease, kFsync, kUnlink, kRename, kMkdir, kRmdir, kStatfs,
  kGetlk, kSetlk, kLink, kReqCount
};
inline constexpr std::array<const char*, kReqCount> kReqNames = {
    "lookup", "forget", "getattr", "setattr", "opendir", "readdir", "releasedir", "open",
    "create", "read", "write", "flush", "release", "fsync", "unlink", "rename", "mkdir",
    "rmdir", "statfs", "getlk", "setlk", "link"};

using Counts = std::array<std::atomic<uint64_t>, kReqCount>;

// The operations of a mount with these options (passfs_ops.cc); the
// options, the root's descriptor and the counts stay with the caller for
// as long as the session runs.
fuse_lowlevel_ops Operations(const Options& opt);
void StartOperations(const Options& opt, int rootFd, Counts* counts);

}  // namespace passfs
