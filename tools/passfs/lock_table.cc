#include "tools/passfs/lock_table.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace passfs {

LockTable::~LockTable() {
  for (auto& [key, fd] : descriptions_) ::close(fd);
}

int LockTable::DescriptionFor(int fd, uint64_t owner, bool create) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto key = std::make_pair(fd, owner);
  auto it = descriptions_.find(key);
  if (it != descriptions_.end()) return it->second;
  if (!create) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int d = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (d < 0) d = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (d >= 0) descriptions_.emplace(key, d);
  return d;
}

int LockTable::Apply(int fd, uint64_t owner, int cmd, struct flock* l) {
  const bool unlock = cmd != F_GETLK && l->l_type == F_UNLCK;
  // An unlock by an owner that never locked here has nothing to drop.
  const int d = DescriptionFor(fd, owner, !unlock);
  if (d < 0) return unlock ? 0 : ENOLCK;
  const int ofd = cmd == F_GETLK ? F_OFD_GETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
  l->l_pid = 0;  // open-file-description locks carry no process
  // A waiting request waits here, in its worker thread, as on the server.
  return ::fcntl(d, ofd, l) < 0 ? errno : 0;
}

void LockTable::DropFile(int fd) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = descriptions_.begin(); it != descriptions_.end();) {
    if (it->first.first == fd) {
      ::close(it->second);  // its locks go with it
      it = descriptions_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace passfs
