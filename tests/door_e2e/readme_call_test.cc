// The README's "Trying a call by hand", pasted twice in a row into one
// shell as a sysop would paste it, each try reaching "Was validated".  The
// caller's terminal of the README (socat and picocom on the caller's
// modem's plain port) is played here on that port itself; the README's
// ports are moved to free ones, so that runs beside other tests never meet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/door_e2e/child_process.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGuardMs = 60000;  // for any one step of a try

// The indented command blocks of the README's section on the call by hand.
std::vector<std::string> ByHandBlocks() {
  std::ifstream in(std::string(RB_SOURCE_DIR) + "/README.md");
  std::string line;
  bool inSection = false;
  std::vector<std::string> blocks;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == "## Trying a call by hand";
      continue;
    }
    const bool code = inSection && line.rfind("    ", 0) == 0;
    if (code && !inBlock) blocks.emplace_back();
    if (code) blocks.back() += line.substr(4) + "\n";
    inBlock = code;
  }
  return blocks;
}

// The block that holds text (exactly one must).
std::string BlockWith(const std::vector<std::string>& blocks, const std::string& text) {
  std::string found;
  for (const std::string& b : blocks) {
    if (b.find(text) != std::string::npos) {
      EXPECT_TRUE(found.empty()) << "two blocks hold " << text;
      found = b;
    }
  }
  EXPECT_FALSE(found.empty()) << "no block holds " << text;
  return found;
}

// One bash, its input a pipe the test writes the steps into: variables and
// background jobs live across the steps, as in a terminal.  It runs in a
// process group of its own, which the test ends whole: nothing the steps
// started outlives the test, whatever step failed.
class Shell {
 public:
  explicit Shell(const std::string& dir) : bash_("/usr/bin/setsid", {"/bin/bash"}, dir) {}
  ~Shell() { ::kill(-bash_.Pid(), SIGTERM); }
  // Runs the commands and waits for them to finish; false after the guard.
  bool Run(const std::string& commands) {
    const std::string mark = "__step " + std::to_string(++steps_) + " done__";
    bash_.Send(commands + "echo " + mark + "\n");
    return bash_.Expect(mark, kGuardMs);
  }
  // Types into the shell without waiting (a program it runs reads it).
  void Send(const std::string& text) { bash_.Send(text); }
  // Takes what the shell and its programs wrote meanwhile (a full pipe
  // would stop them).
  void Drain() { bash_.Drain(); }
  const std::string& Output() const { return bash_.Output(); }
  // The shell's child running `name` (0 when there is none now).
  pid_t ChildNamed(const std::string& name) const {
    const std::string pid = std::to_string(bash_.Pid());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    pid_t c = 0;
    while (children >> c) {
      std::ifstream comm("/proc/" + std::to_string(c) + "/comm");
      std::string n;
      if (comm >> n && n == name) return c;
    }
    return 0;
  }

 private:
  ChildProcess bash_;
  int steps_ = 0;
};

// The caller on the plain port of the caller's modem: reads what comes,
// waits for a text, types.
class Caller {
 public:
  explicit Caller(uint16_t port) : fd_(rbtest::ConnectLoopback(port)) {}
  ~Caller() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Type(const std::string& s) { rbtest::Send(fd_, s); }
  // Waits for text after the last match, keeping the shell's output read.
  bool Expect(const std::string& text, Shell& shell) {
    const auto end = Clock::now() + std::chrono::milliseconds(kGuardMs);
    for (;;) {
      const std::size_t at = seen_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (Clock::now() >= end) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        const std::string got = rbtest::ReadSome(fd_);
        if (got.empty() && (p.revents & (POLLHUP | POLLERR))) return false;
        seen_ += got;
      }
      shell.Drain();
    }
  }
  const std::string& Seen() const { return seen_; }

 private:
  int fd_;
  std::string seen_;
  std::size_t matched_ = 0;
};

// Waits until the process has ended (its pidfd turns readable), keeping the
// shell's output read.
bool AwaitEnd(pid_t pid, Shell& shell) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return true;  // already gone
  const auto end = Clock::now() + std::chrono::milliseconds(kGuardMs);
  bool ended = false;
  while (!ended && Clock::now() < end) {
    pollfd p{pidfd, POLLIN, 0};
    ended = ::poll(&p, 1, 100) > 0;
    shell.Drain();
  }
  ::close(pidfd);
  return ended;
}

std::string Tool(const std::string& name) {
  return std::string(RB_BINARY_DIR) + "/tools/" + name + "/" + name;
}

TEST(ReadmeByHand, TheStepsWorkPastedTwiceInARow) {
  for (const char* tool : {"rbmodem", "rbcom", "rbcfg", "isamtool", "bbsfixture"}) {
    if (!fs::exists(Tool(tool))) GTEST_SKIP() << tool << " not built";
  }
  if (!fs::exists(std::string(RB_BINARY_DIR) + "/door/rbdoor")) GTEST_SKIP() << "rbdoor not built";
  std::vector<std::string> blocks = ByHandBlocks();
  // The README's ports, moved to free ones in every block.
  std::map<std::string, std::string> ports;
  for (const char* p : {"7001", "7002", "7003", "7004"}) {
    ports[p] = std::to_string(rbtest::FreePort());
  }
  for (std::string& b : blocks) {
    for (const auto& [from, to] : ports) b = std::regex_replace(b, std::regex(":" + from + "\\b"), ":" + to);
  }
  const std::string setUp = BlockWith(blocks, "rbmodem"), caller = BlockWith(blocks, "picocom");
  const std::string door = BlockWith(blocks, "rbdoor"), after = BlockWith(blocks, "kill");
  std::smatch plain;
  ASSERT_TRUE(std::regex_search(caller, plain, std::regex("TCP:127\\.0\\.0\\.1:([0-9]+)")));

  // The top directory as the README has it after scripts/demo.sh: the
  // programs in build/, the demo node in build/demo-run.
  rbtest::TempDir top("readme");
  const fs::path build = fs::path(top.path()) / "build", node = build / "demo-run";
  fs::create_directories(build);
  fs::create_directory_symlink(std::string(RB_BINARY_DIR) + "/tools", build / "tools");
  fs::create_directory_symlink(std::string(RB_BINARY_DIR) + "/door", build / "door");
  fs::copy(std::string(RB_SOURCE_DIR) + "/demo/node", node, fs::copy_options::recursive);
  for (const char* d : {"bbs", "data", "screens"}) fs::create_directories(node / d);
  rbtest::SpawnOptions cfg;
  cfg.program = Tool("rbcfg");
  cfg.args = {"import", "RBCFG.XPT", "RBCFG.DAT"};
  cfg.cwd = node.string();
  ASSERT_EQ(rbtest::RunToEnd(cfg).code, 0);

  Shell shell(top.path());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt));
    ASSERT_TRUE(shell.Run(setUp)) << shell.Output();
    Caller terminal(static_cast<uint16_t>(std::stoi(plain[1])));
    ASSERT_TRUE(terminal.ok());
    terminal.Type("ATDT555-0100\r");
    ASSERT_TRUE(terminal.Expect("CONNECT", shell)) << terminal.Seen();
    shell.Send(door);  // nothing more until it ends: the door reads the shell's input
    ASSERT_TRUE(terminal.Expect("Ringback Professional v1.0", shell)) << terminal.Seen();
    const pid_t rbdoor = shell.ChildNamed("rbdoor");  // waiting at the title box
    ASSERT_NE(rbdoor, 0) << shell.Output();
    terminal.Type("x");
    ASSERT_TRUE(terminal.Expect("uit back to BBS : ", shell)) << terminal.Seen();
    terminal.Type("Y");
    ASSERT_TRUE(terminal.Expect("NO CARRIER", shell)) << terminal.Seen();
    ASSERT_TRUE(terminal.Expect("RING", shell)) << terminal.Seen();
    terminal.Type("ATA\r");
    ASSERT_TRUE(terminal.Expect("What is your Password ? ", shell)) << terminal.Seen();
    terminal.Type("swordfish\r");
    ASSERT_TRUE(terminal.Expect(" are you sure ? ", shell)) << terminal.Seen();
    terminal.Type("Y");
    ASSERT_TRUE(terminal.Expect("database and return to Ringback Demo BBS", shell))
        << terminal.Seen();
    ASSERT_TRUE(AwaitEnd(rbdoor, shell)) << shell.Output();
    const std::size_t from = shell.Output().size();
    ASSERT_TRUE(shell.Run(after)) << shell.Output();
    // The log holds every try: one validation more each time.
    const std::string said = shell.Output().substr(from);
    std::size_t validated = 0;
    for (std::size_t at = said.find("     JOHN Q PUBLIC Was validated on "); at != std::string::npos;
         at = said.find("     JOHN Q PUBLIC Was validated on ", at + 1)) {
      ++validated;
    }
    EXPECT_EQ(validated, static_cast<std::size_t>(attempt)) << said;
  }
}

}  // namespace
}  // namespace rbtest
