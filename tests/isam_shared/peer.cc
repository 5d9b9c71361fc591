/*
 * Runs a worker process and trades lines of text with it over two pipes. The constructor spawns
 * the child; Send writes a command and collects bytes in pending_ until a full reply line is
 * there. A positive pid_ means a child not yet reaped: Kill and Finish reap it and set pid_ to -1,
 * after which Send returns an empty string at once.
 */
#include "peer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace rbtest {

Peer::Peer(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env, const std::string& cwd) {
  SpawnOptions how;
  how.program = program;
  how.args = args;
  how.env.assign(env.begin(), env.end());
  how.cwd = cwd;
  const Spawned s = Spawn(how);
  if (s.pid < 0) throw std::runtime_error("cannot start " + program);
  pid_ = s.pid;
  toChild_ = s.in;
  fromChild_ = s.out;
}

Peer::~Peer() {
  if (pid_ > 0) {
    // Set to -1 after closing, so the check at the end does not close the same descriptor number
    // twice.
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    // Give the worker its end of input; a stuck one is killed.
    KillIfRunning(pid_);
    pid_ = -1;
  }
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
}

std::string Peer::Send(const std::string& line) {
  if (pid_ <= 0) return "";
  const std::string msg = line + "\n";
  std::size_t done = 0;
  while (done < msg.size()) {
    ssize_t n = write(toChild_, msg.data() + done, msg.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    done += static_cast<std::size_t>(n);
  }
  for (;;) {
    // The buffer is searched before reading, since one read may bring part of a line or more than
    // one. With "0 1\n0" pending, "0 1" is returned and "0" stays for the next call.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string reply = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return reply;
    }
    char buf[512];
    ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void Peer::Kill(int sig) {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  int status = 0;
  // Waits without a time limit, so the signal must be one that ends the worker. The pipes stay
  // open until the destructor.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int Peer::Finish() {
  if (pid_ <= 0) return -1;
  close(toChild_);
  toChild_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string BuiltProgram(const std::string& relative) {
  // The environment variable, when set, overrides the build directory compiled in.
  const char* bin = getenv("RB_BINARY_DIR");
  std::string root = bin != nullptr ? bin : RB_BINARY_DIR;
  return root + "/" + relative;
}

}  // namespace rbtest
