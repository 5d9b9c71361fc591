/*
 * Keeps names known to be missing in one map, each with a deadline and a stamp of its parent
 * directory's attributes. A lookup is answered from the map until the deadline passes, and fresh
 * attributes of a directory drop its names whose stamp differs. One mutex guards the map and the
 * set of listed directories.
 */
#include "tools/passfs/negative_cache.h"

namespace passfs {

bool NegativeCache::Stamp::operator==(const Stamp& o) const {
  return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
         ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && size == o.size &&
         links == o.links;
}

NegativeCache::Stamp NegativeCache::StampOf(const struct stat& st) {
  return Stamp{st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};
}

NegativeCache::NegativeCache(double seconds)
    : timeout_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(seconds > 0 ? seconds : 0))),
      enabled_(seconds > 0) {}

bool NegativeCache::Missing(fuse_ino_t parent, const std::string& name) {
  if (!enabled_) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = names_.find({parent, name});
  if (it == names_.end()) return false;
  if (Clock::now() < it->second.until) return true;
  // No timer sweeps the map, so an expired name stays until a call touches it.
  names_.erase(it);
  return false;
}

void NegativeCache::Remember(fuse_ino_t parent, const std::string& name, const struct stat& dir) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  names_[{parent, name}] = Remembered{Clock::now() + timeout_, StampOf(dir)};
}

void NegativeCache::Forget(fuse_ino_t parent, const std::string& name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  names_.erase({parent, name});
}

void NegativeCache::DirectorySeen(fuse_ino_t dir, const struct stat& now) {
  if (!enabled_) return;
  const Stamp seen = StampOf(now);
  std::lock_guard<std::mutex> hold(mutex_);
  // The set holds a directory once, so three listings before a fetch excuse only that one fetch.
  if (listed_.erase(dir) > 0) return;  // the kernel's fetch after a listing
  // Pairs sort by directory first, so one directory's names lie together.
  auto it = names_.lower_bound({dir, std::string()});
  while (it != names_.end() && it->first.first == dir) {
    it = it->second.dir == seen ? std::next(it) : names_.erase(it);
  }
}

void NegativeCache::DirectoryListed(fuse_ino_t dir) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  listed_.insert(dir);
}

}  // namespace passfs
