/*
 * Runs a command in a private tmux server and lets a test type into it and read its screen. Each
 * action is a tmux client command run through the shell. The pane's output also flows into a FIFO,
 * whose bytes serve only as a wake-up: WaitFor sleeps on it, then judges a fresh capture.
 */
#include "tests/support/tmux_pane.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "tests/support/child_process.h"

namespace rbtest {

bool HaveTmux() { return RunStatus("tmux -V >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(const std::string& dir, int rows, int cols, const std::string& command)
    : tmux_("tmux -f /dev/null -S " + Quoted(dir + "/tmux.sock")), fifo_(dir + "/pane.fifo") {
  ::mkfifo(fifo_.c_str(), 0600);
  // Non-blocking, because a plain open would wait for a writer, and that arrives only with
  // pipe-pane below.
  fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  // The pane waits for "go" so nothing it draws is missed, and stays after
  // the command so its last screen can be read.
  const std::string wait = tmux_ + " wait-for ";
  Run("new-session -d -s 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -c " +
      Quoted(dir) + " " + Quoted(wait + "go; " + command + "; " + wait + "never"));
  // Quoted twice: the inner quotes are for the shell that runs cat, the outer for the one that
  // starts tmux.
  Run("pipe-pane -t 0 " + Quoted("cat > " + Quoted(fifo_)));
  Run("wait-for -S go");
}

TmuxPane::~TmuxPane() {
  // Once the command has ended, the pane's shell waits on a channel nothing here signals, so the
  // server is stopped to end it.
  Run("kill-server");
  if (fd_ >= 0) ::close(fd_);
  ::unlink(fifo_.c_str());
}

std::string TmuxPane::Run(const std::string& args) {
  return RunCommand(tmux_ + " " + args + " 2>&1").out;
}

void TmuxPane::Keys(const std::string& keys) { Run("send-keys -t 0 " + keys); }

void TmuxPane::Literal(const std::string& text) { Run("send-keys -t 0 -l " + Quoted(text)); }

std::string TmuxPane::Screen() { return RunCommand(tmux_ + " capture-pane -p -t 0 2>/dev/null").out; }

bool TmuxPane::WaitFor(const std::string& text, int guardMs, int row, std::string* last) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  for (;;) {
    const std::string screen = Screen();
    if (last != nullptr) *last = screen;
    const std::string where = row > 0 ? Row(screen, row) : screen;
    if (where.find(text) != std::string::npos) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));  // pane output, or the end of the guard
    // Empties the FIFO so the next poll waits for new output; what is discarded here shows in the
    // next capture.
    char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
  }
}

std::string Row(const std::string& screen, int r) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; i < r && std::getline(in, line); ++i) {
  }
  return line;
}

}  // namespace rbtest
