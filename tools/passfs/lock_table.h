// The byte-range locks a passfs mount forwards to the server.  The kernel
// names each lock's owner (for the open-file-description locks this system
// takes, the open file itself).  Each (open file, owner) pair gets a
// description of its own on the backing file, and its locks are set there
// as open-file-description locks: owners conflict on the server exactly as
// they conflict on a client, and the locks go when the open file goes.
// (Process-owned locks taken through two descriptors of one process would
// count as two owners here; nothing in the system takes those.)
// Thread-safe.
#pragma once
#include <fcntl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace passfs {

class LockTable {
 public:
  LockTable() = default;
  ~LockTable();
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  // F_GETLK, F_SETLK or F_SETLKW (wait) for owner on the open backing file
  // fd.  0 or an errno value; *l as the host's answer leaves it (F_GETLK:
  // the conflicting lock, or l_type F_UNLCK).
  int Apply(int fd, uint64_t owner, int cmd, struct flock* l);
  // The open file fd goes: every lock taken through it goes too.
  void DropFile(int fd);

 private:
  // The description owner's locks on fd are set on (made when create).
  int DescriptionFor(int fd, uint64_t owner, bool create);
  std::mutex mutex_;
  std::map<std::pair<int, uint64_t>, int> descriptions_;
};

}  // namespace passfs
