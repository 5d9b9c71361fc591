// The process: command line, environment, program directory, the exit chain
// and the terminating signals.
//
// Exit chain: procedures run newest first, each at most once (it is taken off
// the chain before it runs), whether the program ends by ProgramExit,
// RunTimeError, a return from main() (atexit) or a signal.  A procedure may
// itself call ProgramExit: the rest of the chain then runs and the program
// ends with the newer code.
//
// Signals (SIGTERM, SIGHUP, SIGINT): the handler runs the exit chain itself
// and ends the process with 128 + the signal number.  The programs are
// single-threaded and a door whose caller dropped may be blocked in a wait
// that never returns, so waiting for the main flow to notice a flag could
// leave files locked; running the chain at once is what a DOS Ctrl-Break
// exit did.  Guards:
//  * while the chain runs (from any cause) the three signals are blocked, so
//    it never runs twice at once; a signal arriving then is dropped at exit;
//  * a signal arriving inside a SignalHold (every file service, every
//    keyed-record operation) only notes itself, and the outermost hold runs
//    the chain as it ends, so the exit procedures see a consistent handle
//    table and whole operations.
// SIGPIPE is ignored (see process.h): the default action would end the
// program without its exit chain, leaving the port and the file sets to the
// host's clean-up.  The stream screen writes on regardless (a screen never
// fails a DOS program); a program whose output is its work checks it.
// What remains: an exit procedure that allocates memory may deadlock if the
// signal interrupted the allocator in the main flow; the BBS's SIGKILL is the
// last resort then, and the host releases every lock of a killed process.
#include "platform/process.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/dos_file.h"
#include "platform/process_guard.h"

namespace plat {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalExitBase = 128;

struct ExitProc {
  int id;
  std::function<void()> proc;
};

struct ProcessState {
  std::vector<std::string> args;
  std::string programName;
  std::string programDir;
  std::vector<ExitProc> chain;  // oldest first
  std::vector<std::string> notes;  // NoteAtExit, written after the chain
  int nextId = 1;
  bool atexitHooked = false;
  bool inAtexit = false;
};

ProcessState& State() {
  static auto* s = new ProcessState;  // never destroyed: atexit may still use it
  return *s;
}

volatile sig_atomic_t g_serviceDepth = 0;
volatile sig_atomic_t g_pendingSignal = 0;

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

void BlockSignals() {
  sigset_t set = TerminatingSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Holds the terminating signals off while the chain itself is being changed,
// so a signal's handler never walks a half-changed chain.
class ChainEdit {
 public:
  ChainEdit() {
    sigset_t set = TerminatingSignals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~ChainEdit() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  ChainEdit(const ChainEdit&) = delete;
  ChainEdit& operator=(const ChainEdit&) = delete;

 private:
  sigset_t old_;
};

void RunExitChain() {
  BlockSignals();
  ProcessState& st = State();
  while (!st.chain.empty()) {
    std::function<void()> p = std::move(st.chain.back().proc);
    st.chain.pop_back();
    try {
      p();
    } catch (...) {
      // An exit procedure must not stop the ones after it.
    }
  }
  for (const std::string& note : st.notes) {
    const std::string line = note + "\n";
    ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
    (void)r;
  }
  st.notes.clear();
}

[[noreturn]] void EndProcess(int code) {
  RunExitChain();
  if (State().inAtexit) {
    std::fflush(nullptr);
    ::_exit(code);
  }
  std::exit(code);
}

volatile sig_atomic_t g_termExitCode = -1;  // set by EndNormallyOnTerm

[[noreturn]] void ExitOnSignal(int sig) {
  RunExitChain();
  std::fflush(nullptr);
  ::_exit(sig == SIGTERM && g_termExitCode >= 0 ? g_termExitCode : kSignalExitBase + sig);
}

void OnSignal(int sig) {
  if (g_serviceDepth > 0) {
    g_pendingSignal = sig;
    return;
  }
  ExitOnSignal(sig);
}

void AtExit() {
  State().inAtexit = true;
  RunExitChain();
}

void HookAtexit() {
  ProcessState& st = State();
  if (!st.atexitHooked) {
    st.atexitHooked = true;
    std::atexit(AtExit);
  }
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SignalHold::SignalHold() { g_serviceDepth = g_serviceDepth + 1; }

SignalHold::~SignalHold() {
  g_serviceDepth = g_serviceDepth - 1;
  if (g_serviceDepth == 0 && g_pendingSignal != 0) {
    int sig = g_pendingSignal;
    g_pendingSignal = 0;
    ExitOnSignal(sig);
  }
}

void ProcessStart(int argc, char** argv) {
  ProcessState& st = State();
  st.args.clear();
  for (int i = 1; i < argc; ++i) st.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (argc > 0 && argv[0] != nullptr) {
    const std::string started = argv[0];
    st.programName = started.substr(started.find_last_of('/') + 1);
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    st.programDir = DirOf(std::string(buf, static_cast<size_t>(n)));
  } else if (argc > 0 && argv[0] != nullptr) {
    char* real = ::realpath(argv[0], nullptr);
    st.programDir = DirOf(real != nullptr ? real : argv[0]);
    std::free(real);
  }
  HookAtexit();
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

const std::vector<std::string>& Args() { return State().args; }

std::string ProgramDir() { return State().programDir; }

std::string GetEnv(const char* name) {
  const char* v = name != nullptr ? std::getenv(name) : nullptr;
  return v != nullptr ? v : "";
}

int AddExitProc(std::function<void()> proc) {
  HookAtexit();
  ChainEdit edit;
  ProcessState& st = State();
  int id = st.nextId++;
  st.chain.push_back({id, std::move(proc)});
  return id;
}

void RemoveExitProc(int id) {
  ChainEdit edit;
  auto& chain = State().chain;
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    if (it->id == id) {
      chain.erase(it);
      return;
    }
  }
}

void ProgramExit(int code) { EndProcess(code); }

void EndNormallyOnTerm() { g_termExitCode = 0; }

void RunTimeError(DosErr code, const std::string& what) {
  std::string line = "Runtime error " + std::to_string(code) + ": " + what + "\n";
  ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
  (void)r;
  EndProcess(code);
}

std::string ProgramName() { return State().programName; }

void NoteAtExit(const std::string& line) {
  ChainEdit edit;
  State().notes.push_back(line);
}

void FileError(DosErr code, const std::string& file) {
  std::string reason = DosErrorText(code);
  if (code == kDosAccessDenied) {
    if (std::string why = DosNotAFileReason(file); !why.empty()) reason = std::move(why);
  }
  std::string line = State().programName + ": " + file + ": " + reason + " (Runtime error " +
                     std::to_string(code) + ")\n";
  ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
  (void)r;
  EndProcess(code);
}

}  // namespace plat
