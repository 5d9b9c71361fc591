/*
 * Runs passfs as a child process per mount and collects what it served. Mount::Start forks and
 * executes the program, then waits on a pipe until it reports ready or ends. Stop sends SIGTERM,
 * waits for the exit and only then reads the statistics, which passfs writes after unmounting.
 * TwoClients puts two such mounts over one backing directory and adds up their counts.
 */
#include "tools/passfs/rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace passfs {
namespace {

constexpr const char* kFuseDevice = "/dev/fuse";
constexpr const char* kRamDisk = "/dev/shm";

// Any failure of stat counts as absent, a path that may not be searched included.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Reads what the child wrote to the ready pipe until it ends: "ready\n"
// once mounted, nothing when it failed first.
std::string ReadAll(int fd) {
  std::string out;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      // The newline ends the message, so there is no need to wait for the pipe to close.
      if (out.find('\n') != std::string::npos) break;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return out;
}

int Reap(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait; without the retry the child might still be running on return.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

MountStats ReadStats(const std::string& file) {
  MountStats s;
  std::ifstream in(file);
  std::string name;
  uint64_t n = 0;
  // Stops at the first pair that doesn't parse. A file that can't be opened gives empty counts and
  // a total of 0.
  while (in >> name >> n) {
    if (name == "total") {
      s.total = n;
    } else {
      s.counts[name] = n;
    }
  }
  return s;
}

}  // namespace

std::string MakeServerDir(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = Exists(kRamDisk) ? kRamDisk : (tmp != nullptr && *tmp ? tmp : "/tmp");
  // mkdtemp replaces the six X in place, so dir holds the real name afterwards.
  std::string dir = base + "/rb_" + tag + "_XXXXXX";
  return ::mkdtemp(dir.data()) == nullptr ? "" : dir;
}

std::string RigUnavailable(const std::string& program) {
  if (!Exists(kFuseDevice)) return std::string(kFuseDevice) + " is missing (no FUSE in this kernel)";
  if (::access(program.c_str(), X_OK) != 0) {
    return program + " is not built (libfuse3-dev missing: scripts/deps.sh test installs it)";
  }
  return "";
}

std::unique_ptr<Mount> Mount::Start(const std::string& program, const std::string& backing,
                                    const std::string& mountPoint,
                                    const std::vector<std::string>& options, std::string* why) {
  ::mkdir(mountPoint.c_str(), 0755);
  // Both files lie beside the mount point, because the mount hides whatever is inside it.
  const std::string statsFile = mountPoint + ".stats";
  const std::string logFile = mountPoint + ".log";  // passfs's standard error
  int ready[2];
  // Close-on-exec keeps the pipe out of other programs started meanwhile. One holding the write
  // end would keep ReadAll waiting after passfs failed.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), options.begin(), options.end());
  // Added after the caller's options: passfs lets a later option replace an earlier one, so these
  // two win.
  words.push_back("--stats=" + statsFile);
  words.push_back("--ready-fd=3");
  words.push_back(backing);
  words.push_back(mountPoint);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ready[1], 3);  // clears close-on-exec on the copy
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the log can't be opened, passfs writes to the caller's standard error.
    if (log >= 0) ::dup2(log, 2);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  if (pid < 0) {
    ::close(ready[0]);
    *why = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string said = ReadAll(ready[0]);
  ::close(ready[0]);
  // A failed execv also ends the pipe without a word and lands here. The child is reaped first so
  // that its log is complete when read.
  if (said != "ready\n") {
    Reap(pid);
    std::ifstream in(logFile);
    std::stringstream message;
    message << in.rdbuf();
    std::string text = message.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    ::unlink(logFile.c_str());
    *why = "passfs cannot mount " + mountPoint + (text.empty() ? "" : ": " + text);
    return nullptr;
  }
  // The constructor is private, so make_unique can't be used.
  return std::unique_ptr<Mount>(new Mount(pid, mountPoint, statsFile));
}

MountStats Mount::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (pid_ < 0) return {};
  ::kill(pid_, SIGTERM);
  Reap(pid_);
  // Once reaped, the process id may be reused, so it must not be signalled again.
  pid_ = -1;
  MountStats s = ReadStats(statsFile_);
  ::unlink(statsFile_.c_str());
  ::unlink((mountPoint_ + ".log").c_str());
  ::rmdir(mountPoint_.c_str());
  return s;
}

Mount::~Mount() { Stop(); }

TwoClients::TwoClients(const std::string& program, const std::string& backing,
                       const std::string& root, const std::vector<std::string>& options)
    : backing_(backing) {
  one_ = Mount::Start(program, backing_, root + "/client1", options, &why_);
  // Tried only if the first mount worked, so why_ keeps the first failure.
  if (one_ != nullptr) two_ = Mount::Start(program, backing_, root + "/client2", options, &why_);
  // If the second mount fails, the first is unmounted too.
  if (two_ == nullptr) one_.reset();
}

MountStats TwoClients::Stop() {
  MountStats all;
  for (std::unique_ptr<Mount>* m : {&one_, &two_}) {
    if (*m == nullptr) continue;
    const MountStats s = (*m)->Stop();
    // Adds by request name: 3 opens on one mount and 2 on the other give 5.
    for (const auto& [name, n] : s.counts) all.counts[name] += n;
    all.total += s.total;
  }
  return all;
}

}  // namespace passfs
