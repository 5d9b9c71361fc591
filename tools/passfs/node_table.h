// The inodes the kernel knows of one passfs mount: node id -> a path-only
// descriptor of the backing file or directory, counted as the kernel looks
// names up and forgets them.  One node per backing file (device and inode
// number), so hard links and repeated lookups meet the same node.
// Thread-safe: the session's worker threads share one table.
#pragma once
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <utility>

namespace passfs {

class NodeTable {
 public:
  // rootFd: a descriptor of the backing directory (kept, not owned).
  explicit NodeTable(int rootFd) : rootFd_(rootFd) {}
  ~NodeTable();
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  // The node's path-only descriptor, -1 for a node the table does not know.
  // Valid while the kernel holds the node (it does during every request
  // on it).
  int Fd(fuse_ino_t ino);
  // Looks name up in parent: *attr its attributes, *ino its node (the
  // lookup counted once).  0 or an errno value.
  int Lookup(fuse_ino_t parent, const char* name, fuse_ino_t* ino, struct stat* attr);
  // The kernel forgets n lookups of ino; the node goes when none are left.
  void Forget(fuse_ino_t ino, uint64_t n);

 private:
  struct Node {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t lookups = 0;
  };
  int rootFd_;
  std::mutex mutex_;
  std::map<fuse_ino_t, Node> nodes_;
  std::map<std::pair<dev_t, ino_t>, fuse_ino_t> byFile_;
  fuse_ino_t next_ = FUSE_ROOT_ID + 1;
};

}  // namespace passfs
