// The names a passfs mount remembers as missing (--negative-timeout), as a
// client with a negative lookup cache does (an NFS client's default,
// lookupcache=all): a lookup of such a name is answered "no such file" from
// memory, without asking the server, also when the kernel looks again
// before a create, a link or a rename onto the name (the client trusts its
// memory there and leaves it to the server to refuse a name it has).  A
// name is remembered until its time runs out, until this mount makes it
// (create, mkdir, link, rename onto it), or until the directory's
// attributes, fetched from the server (a stat that forces a look there, or
// one after the cached attributes ran out), show that the directory changed
// since the name was found missing.  The kernel asks for a directory's
// attributes again after every listing of it (its access time changed),
// where an NFS client answers from its attribute cache: the first fetch
// after a listing is not taken as a look at the server.  Thread-safe.
#pragma once
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace passfs {

class NegativeCache {
 public:
  // seconds <= 0: nothing is remembered.
  explicit NegativeCache(double seconds);
  NegativeCache(const NegativeCache&) = delete;
  NegativeCache& operator=(const NegativeCache&) = delete;

  // True when name in parent is remembered as missing and its time has not
  // run out.
  bool Missing(fuse_ino_t parent, const std::string& name);
  // The server said name in parent does not exist; dir: the parent's
  // attributes at that moment.
  void Remember(fuse_ino_t parent, const std::string& name, const struct stat& dir);
  // This mount made name in parent.
  void Forget(fuse_ino_t parent, const std::string& name);
  // The directory's attributes came from the server.
  void DirectorySeen(fuse_ino_t dir, const struct stat& now);
  // The directory was listed (readdir).
  void DirectoryListed(fuse_ino_t dir);

 private:
  using Clock = std::chrono::steady_clock;
  // What shows a directory's change: its times, its size (which grows with
  // its entries on the RAM disk) and its link count.
  struct Stamp {
    timespec mtime{}, ctime{};
    off_t size = 0;
    nlink_t links = 0;
    bool operator==(const Stamp& o) const;
  };
  struct Remembered {
    Clock::time_point until;
    Stamp dir;
  };
  static Stamp StampOf(const struct stat& st);

  const Clock::duration timeout_;
  const bool enabled_;
  std::mutex mutex_;
  std::map<std::pair<fuse_ino_t, std::string>, Remembered> names_;
  std::set<fuse_ino_t> listed_;  // listed since their last attributes
};

}  // namespace passfs
