/*
 * Hands out node ids for backing files and keeps a descriptor open for each. Lookup adds a node or
 * counts a known one, and Forget takes counts off. Two maps, by id and by device and inode, change
 * together under one mutex.
 */
#include "tools/passfs/node_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace passfs {

NodeTable::~NodeTable() {
  for (auto& [id, node] : nodes_) ::close(node.fd);
}

int NodeTable::Fd(fuse_ino_t ino) {
  if (ino == FUSE_ROOT_ID) return rootFd_;
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = nodes_.find(ino);
  return it == nodes_.end() ? -1 : it->second.fd;
}

int NodeTable::Lookup(fuse_ino_t parent, const char* name, fuse_ino_t* ino, struct stat* attr) {
  const int dir = Fd(parent);
  if (dir < 0) return ESTALE;
  const int fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fstatat(fd, "", attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  // Taken only now, as Fd locks the same non-recursive mutex; of two threads opening one new file,
  // the later closes its own descriptor below.
  std::lock_guard<std::mutex> hold(mutex_);
  const auto key = std::make_pair(attr->st_dev, attr->st_ino);
  auto known = byFile_.find(key);
  if (known != byFile_.end()) {
    ::close(fd);  // the node has a descriptor of this file already
    Node& node = nodes_[known->second];
    ++node.lookups;
    *ino = known->second;
    return 0;
  }
  const fuse_ino_t id = next_++;
  nodes_[id] = Node{fd, attr->st_dev, attr->st_ino, 1};
  byFile_[key] = id;
  *ino = id;
  return 0;
}

void NodeTable::Forget(fuse_ino_t ino, uint64_t n) {
  if (ino == FUSE_ROOT_ID) return;
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = nodes_.find(ino);
  if (it == nodes_.end()) return;
  Node& node = it->second;
  // The count is unsigned, so it is clamped: 3 lookups less 5 gives 0.
  node.lookups = n >= node.lookups ? 0 : node.lookups - n;
  if (node.lookups > 0) return;
  ::close(node.fd);
  // Must come before the erase below, since node refers into nodes_.
  byFile_.erase(std::make_pair(node.dev, node.ino));
  nodes_.erase(it);
}

}  // namespace passfs
