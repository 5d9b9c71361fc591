// passfs [options] BACKING MOUNTPOINT: mounts BACKING's pass-through on
// MOUNTPOINT (passfs.h says what it is for).
//
//   --cache=none|noac|ac|writeback   what the mount caches (passfs.h);
//                                    ac by default
//   --nolock             locks are not forwarded: they hold only among the
//                        programs of this mount
//   --attr-timeout=S     seconds the ac mode caches attributes (3)
//   --negative-timeout=S a name found missing is remembered S seconds
//                        (negative_cache.h; 0, the default: never)
//   --no-rename-flags    a rename with flags (no-replace) fails with EINVAL
//   --no-links           hard links fail with EPERM
//   --stats=FILE         at the end, the requests the mount served, one
//                        "<request> <count>" line each, then "total <count>"
//   --ready-fd=N         writes "ready\n" to descriptor N once mounted
//   --background         goes into the background once mounted (the
//                        command returns then; umount MOUNTPOINT ends it)
//
// Runs until SIGTERM, SIGINT or SIGHUP, or until the mount is detached
// (umount), then unmounts.  Exit codes: 0 after a clean end (or, with
// --background, once mounted), 1 when the mount failed, 2 for bad usage.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "tools/passfs/passfs.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMountFailed = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kMaxThreads = 16;

constexpr const char* kUsage =
    "usage: passfs [--cache=none|noac|ac|writeback] [--nolock] [--attr-timeout=S]\n"
    "              [--negative-timeout=S] [--no-rename-flags] [--no-links]\n"
    "              [--stats=FILE] [--ready-fd=N] [--background] BACKING MOUNTPOINT\n"
    "  A pass-through file system: MOUNTPOINT shows BACKING with a client cache of\n"
    "  its own; two mounts of one BACKING are two clients of one server.\n";

bool ParseSeconds(const std::string& text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || v < 0) return false;
  *out = v;
  return true;
}

bool ParseDescriptor(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseCache(const std::string& text, passfs::CacheMode* out) {
  static const std::map<std::string, passfs::CacheMode> kModes = {
      {"none", passfs::CacheMode::None}, {"noac", passfs::CacheMode::Noac},
      {"ac", passfs::CacheMode::Ac}, {"writeback", passfs::CacheMode::Writeback}};
  auto it = kModes.find(text);
  if (it == kModes.end()) return false;
  *out = it->second;
  return true;
}

// False after a message on standard error.
bool ParseArgs(const std::vector<std::string>& args, passfs::Options* o) {
  std::vector<std::string> plain;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const size_t eq = a.find('=');
    const std::string key = a.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
    bool ok = true;
    if (key == "--cache") {
      ok = ParseCache(value, &o->cache);
    } else if (a == "--nolock") {
      o->forwardLocks = false;
    } else if (key == "--attr-timeout") {
      ok = ParseSeconds(value, &o->attrTimeout);
    } else if (key == "--negative-timeout") {
      ok = ParseSeconds(value, &o->negativeTimeout);
    } else if (a == "--no-rename-flags") {
      o->renameFlags = false;
    } else if (a == "--no-links") {
      o->links = false;
    } else if (key == "--stats") {
      o->stats = value;
      ok = !value.empty();
    } else if (key == "--ready-fd") {
      ok = ParseDescriptor(value, &o->readyFd);
    } else if (a == "--background") {
      o->background = true;
    } else if (!a.empty() && a[0] == '-') {
      ok = false;
    } else {
      plain.push_back(a);
    }
    if (!ok) {
      std::fprintf(stderr, "passfs: %s: not understood\n%s", a.c_str(), kUsage);
      return false;
    }
  }
  if (plain.size() != 2) {
    std::fputs(kUsage, stderr);
    return false;
  }
  o->backing = plain[0];
  o->mountPoint = plain[1];
  return true;
}

void SayReady(int fd) {
  if (fd < 0) return;
  const char kReady[] = "ready\n";
  if (::write(fd, kReady, sizeof kReady - 1) < 0) {
    std::fprintf(stderr, "passfs: ready-fd %d: %s\n", fd, std::strerror(errno));
  }
  ::close(fd);
}

void WriteStats(const passfs::Options& o, const passfs::Counts& counts) {
  if (o.stats.empty()) return;
  FILE* f = std::fopen(o.stats.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "passfs: %s: %s\n", o.stats.c_str(), std::strerror(errno));
    return;
  }
  uint64_t total = 0;
  for (size_t i = 0; i < passfs::kReqCount; ++i) {
    const uint64_t n = counts[i].load();
    total += n;
    std::fprintf(f, "%s %llu\n", passfs::kReqNames[i], static_cast<unsigned long long>(n));
  }
  std::fprintf(f, "total %llu\n", static_cast<unsigned long long>(total));
  std::fclose(f);
}

int Serve(const passfs::Options& o, int rootFd) {
  static passfs::Counts counts{};
  passfs::StartOperations(o, rootFd, &counts);
  const std::string fsname = "-ofsname=passfs:" + o.backing + ",subtype=passfs";
  std::vector<std::string> words = {"passfs", fsname};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = passfs::Operations(o);
  fuse_session* se = fuse_session_new(&fargs, &ops, sizeof ops, nullptr);
  if (se == nullptr) {
    std::fprintf(stderr, "passfs: %s: cannot start the file system\n", o.mountPoint.c_str());
    return kExitMountFailed;
  }
  if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, o.mountPoint.c_str()) != 0) {
    std::fprintf(stderr, "passfs: %s: cannot mount\n", o.mountPoint.c_str());
    fuse_session_destroy(se);
    return kExitMountFailed;
  }
  SayReady(o.readyFd);
  if (o.background && fuse_daemonize(0) != 0) {
    std::fprintf(stderr, "passfs: %s: cannot go into the background\n", o.mountPoint.c_str());
  }
  fuse_loop_config* loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(loop, kMaxThreads);
  fuse_session_loop_mt(se, loop);
  fuse_loop_cfg_destroy(loop);
  fuse_session_unmount(se);
  fuse_remove_signal_handlers(se);
  fuse_session_destroy(se);
  WriteStats(o, counts);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (rb::AnswerInfoRequest(args, "passfs", kUsage)) return kExitOk;
  passfs::Options o;
  if (!ParseArgs(args, &o)) return kExitUsage;
  char real[PATH_MAX];
  if (::realpath(o.backing.c_str(), real) == nullptr) {
    std::fprintf(stderr, "passfs: %s: %s\n", o.backing.c_str(), std::strerror(errno));
    return kExitMountFailed;
  }
  o.backing = real;
  const int rootFd = ::open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    std::fprintf(stderr, "passfs: %s: %s\n", real, std::strerror(errno));
    return kExitMountFailed;
  }
  const int rc = Serve(o, rootFd);
  ::close(rootFd);
  return rc;
}
