// This program started again as a child (StartChild) and
// its end waited for (WaitChild).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace plat {
namespace {

constexpr const char* kOwnExecutable = "/proc/self/exe";
constexpr int kSignalExitBase = 128;

}  // namespace

DosErr StartChild(const std::vector<std::string>& args, int* id) {
  *id = -1;
  std::vector<std::string> words;
  words.push_back(ProgramName().empty() ? "child" : ProgramName());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int e = ::posix_spawn(&pid, kOwnExecutable, nullptr, nullptr, argv.data(), environ);
  if (e != 0) return DosErrorFromErrno(e);
  *id = static_cast<int>(pid);
  return kDosOk;
}

DosErr WaitChild(int id, int* exitCode) {
  *exitCode = -1;
  int status = 0;
  pid_t r = -1;
  do {
    r = ::waitpid(static_cast<pid_t>(id), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return DosErrorFromErrno(errno);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
  return kDosOk;
}

}  // namespace plat
