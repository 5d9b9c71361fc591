// The two-client rig as the tests and the benchmark use it: passfs mounts of
// one backing directory (the "server's"), each a client with a cache of its
// own.  A Mount owns its passfs process: it is mounted when Start returns
// and unmounted when Stop is called or the object goes (the process is
// sent SIGTERM and waited for, no sleeping).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace passfs {

// Why the rig cannot run on this machine, "" when it can: /dev/fuse
// missing, or the passfs program (built with libfuse3) not there.
std::string RigUnavailable(const std::string& program);

// A new directory for the server's files, "<dir>/rb_<tag>_XXXXXX" on the
// RAM disk /dev/shm when there is one (a run then measures the clients'
// work, not a disk's syncs), else under $TMPDIR; "" when none can be made.
// The caller removes it.
std::string MakeServerDir(const std::string& tag);

// The requests a mount served, by name, and their total.
struct MountStats {
  std::map<std::string, uint64_t> counts;
  uint64_t total = 0;
};

class Mount {
 public:
  // Mounts backing on mountPoint (made when missing) with passfs `program`
  // and its `options` ("--cache=ac", "--nolock", ...).  nullptr when it
  // cannot, with *why saying why (passfs's own message included).
  static std::unique_ptr<Mount> Start(const std::string& program, const std::string& backing,
                                      const std::string& mountPoint,
                                      const std::vector<std::string>& options, std::string* why);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  const std::string& path() const { return mountPoint_; }
  // Unmounts and returns what the mount served (empty when it was stopped
  // already).
  MountStats Stop();

 private:
  Mount(pid_t pid, std::string mountPoint, std::string statsFile)
      : pid_(pid), mountPoint_(std::move(mountPoint)), statsFile_(std::move(statsFile)) {}
  pid_t pid_;
  std::string mountPoint_;
  std::string statsFile_;
};

// Two clients of one server: the directory `backing` shown as client1/ and
// client2/ under `root` (both directories the caller's), both mounted with
// the same options.  ok() false when either mount failed (why() says why).
class TwoClients {
 public:
  TwoClients(const std::string& program, const std::string& backing, const std::string& root,
             const std::vector<std::string>& options);
  bool ok() const { return one_ != nullptr && two_ != nullptr; }
  const std::string& why() const { return why_; }
  const std::string& backing() const { return backing_; }
  std::string client(int n) const { return n == 1 ? one_->path() : two_->path(); }
  // Unmounts both; the requests they served together.
  MountStats Stop();

 private:
  std::string backing_;
  std::string why_;
  std::unique_ptr<Mount> one_, two_;
};

}  // namespace passfs
