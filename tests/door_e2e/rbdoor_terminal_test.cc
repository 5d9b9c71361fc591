// RBDOOR full-screen in a real terminal of 80 x 24, one row short of the
// screen: tmux runs it (on a server of the test's own, on its own socket),
// types the keys and reads the pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/config.h"

namespace door_e2e {
namespace {

namespace fs = std::filesystem;

std::string Rbdoor() { return std::string(RB_BINARY_DIR) + "/door/rbdoor"; }

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of this test only: its own socket in the test's directory,
// killed at the end.
// Output of the pane wakes the waits through a FIFO (pipe-pane), so a wait
// blocks until the door has drawn something.
class Tmux {
 public:
  Tmux(const fs::path& dir, int rows, int cols, const std::string& command)
      : tmux_("tmux -S " + (dir / "tmux.sock").string()), fifo_(dir / "pane.fifo") {
    ::mkfifo(fifo_.c_str(), 0600);
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    // The pane waits for "go" so nothing it draws is missed, and stays
    // after the command so its last screen can be read.
    const std::string wait = tmux_ + " wait-for ";
    Run("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" +
        wait + "go; " + command + "; " + wait + "never\"");
    Run("pipe-pane -t t 'cat > " + fifo_.string() + "'");
    Run("wait-for -S go");
  }
  ~Tmux() {
    Run("kill-server");
    if (fd_ >= 0) ::close(fd_);
  }
  int Run(const std::string& args) {
    return std::system((tmux_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  std::string Pane() {
    std::string out;
    FILE* p = ::popen((tmux_ + " capture-pane -p -t t 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  // Waits until the pane shows text (true) or guardMs pass (false).
  bool WaitFor(const std::string& text, int guardMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    for (;;) {
      if (Pane().find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      char buf[4096];
      while (::read(fd_, buf, sizeof buf) > 0) {
      }
    }
  }

 private:
  std::string tmux_;  // the client command on our server
  fs::path fifo_;
  int fd_ = -1;
};

// The last line of a pane's text.
std::string LastLine(const std::string& pane) {
  std::string s = pane;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

TEST(RbdoorTerminal, At80x24TheRowWithTheCursorStaysInSight) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  char tmpl[] = "/tmp/rbdoor-tty-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  struct Removed {
    fs::path dir;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removed{dir};  // declared before the server, so it goes after it
  fs::create_directories(dir / "bbs");
  rb::RBCFGREC cfg;
  cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
  cfg.BOARDNAME = "Terminal Test BBS";
  cfg.CATPATH = "BBS\\";
  cfg.AREACODE[0].ACODE = "316";
  cfg.VALIDPREFIXES[0] = {600, 699};
  cfg.NETWORK = rb::NETTYPE::NO;
  cfg.REQUPLEV = "10";
  const rb::CfgBytes b = cfg.encode();
  std::ofstream(dir / "RBCFG.DAT", std::ios::binary) << std::string(b.begin(), b.end());
  std::string drop;
  for (int i = 1; i <= 35; ++i) {
    drop += (i == 1 ? "MARY ANN SMITH" : i == 4 ? "10" : i == 17 ? "316-681-4567" : i == 29 ? "COM0"
                                                                                              : "") +
            std::string("\r\n");
  }
  std::ofstream(dir / "bbs" / "CALLINFO.BBS", std::ios::binary) << drop;
  {
    Tmux tmux(dir, 24, 80,
              "cd " + dir.string() + " && TERM=xterm-256color " + Rbdoor() + " /L /U; echo EXIT=$?");
    ASSERT_TRUE(tmux.WaitFor("Ringback Professional v1.0")) << tmux.Pane();
    tmux.Keys("x");
    ASSERT_TRUE(tmux.WaitFor("uit back to BBS :")) << tmux.Pane();
    tmux.Keys("Y");
    // The report's last line is the screen's 25th row: it scrolls into view.
    ASSERT_TRUE(tmux.WaitFor("Press Any key to continue")) << tmux.Pane();
    EXPECT_EQ(LastLine(tmux.Pane()), "Press Any key to continue") << tmux.Pane();
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Pane();
    // Said once, at the start, and readable once the terminal is given back.
    const std::string pane = tmux.Pane();
    const std::string note = "rbdoor: the terminal (80x24) is smaller than the screen (80x25)";
    ASSERT_NE(pane.find(note), std::string::npos) << pane;
    EXPECT_EQ(pane.find(note, pane.find(note) + 1), std::string::npos) << pane;
  }
}

}  // namespace
}  // namespace door_e2e
