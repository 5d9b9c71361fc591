// Every program answers a first argument of exactly --help or --version on
// standard output with exit code 0 and touches nothing: not a file of the
// node it is started in, not the port its drop file names.  The tools take
// bad usage with a message on standard error and exit code 2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/config.h"
#include "common/version_number.h"
#include "tests/config/temp_dir.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* path;  // under the build tree
};
constexpr Program kPrograms[] = {
    {"rbdoor", "door/rbdoor"},          {"cvtrb", "convert/cvtrb"},
    {"dumpcfg", "cfgexport/dumpcfg"},   {"rbcfg", "tools/rbcfg/rbcfg"},
    {"isamtool", "tools/isamtool/isamtool"}, {"rbcom", "tools/rbcom/rbcom"},
    {"rbmodem", "tools/rbmodem/rbmodem"}, {"rbuser", "useredit/rbuser"},
    {"bbsfixture", "tools/bbsfixture/bbsfixture"}, {"rbcaller", "tools/rbcaller/rbcaller"},
    {"rbnode", "tools/rbnode/rbnode"},
    {"sharecheck", "tools/sharecheck/sharecheck"},
};

std::string PathOf(const Program& p) { return std::string(RB_BINARY_DIR) + "/" + p.path; }

// A listening socket every COM port points at: a program that opens its
// port connects here, which the test sees as a pending connection.
class PortWatch {
 public:
  PortWatch() { fd_ = rbtest::ListenLoopback(&port_); }
  ~PortWatch() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  bool Connected() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    ::close(c);
    return true;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class InfoRequest : public rbtest::TempDirTest {
 protected:
  void SetUp() override {
    rbtest::TempDirTest::SetUp();
    // A node as the door and the tools find it: current-layout RBCFG.DAT,
    // the drop file naming COM1, an export, RBDATA and a log.
    rb::RBCFGREC cfg;
    cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
    cfg.CATPATH = "BBS\\";
    cfg.DATPATH = "";
    WriteFile("RBCFG.DAT", rbtest::AsString(cfg.encode()));
    fs::create_directory("BBS");
    std::string drop;
    for (int i = 1; i <= 35; ++i) drop += (i == 29 ? "COM1" : i == 31 ? "2400" : "X") + std::string("\r\n");
    WriteFile("BBS/CALLINFO.BBS", drop);
    WriteFile("RBCFG.XPT", "the sysop's export\r\n");
    WriteFile("RBDATA.DAT", std::string(64, '\x01'));
    WriteFile("RBLOG.0", "log\r\n");
    before_ = Snapshot();
  }

  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const std::string rel = fs::relative(e.path(), dir_).string();
      if (rel == "out.txt" || rel == "err.txt") continue;
      files[rel] = e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>";
    }
    return files;
  }

  // Runs the program with args in the node directory, every COM port behind
  // the watched socket; returns the exit code.
  int Run(const Program& p, const std::string& args) {
    std::string env;
    for (int n = 1; n <= 4; ++n)
      env += "RB_COM" + std::to_string(n) + "=rfc2217:127.0.0.1:" + std::to_string(port_.Port()) + " ";
    const std::string cmd =
        "env " + env + "'" + PathOf(p) + "' " + args + " >out.txt 2>err.txt </dev/null";
    return rbtest::RunStatus(cmd);
  }

  PortWatch port_;
  std::map<std::string, std::string> before_;
};

TEST_F(InfoRequest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  for (const Program& p : kPrograms) {
    if (!fs::exists(PathOf(p))) {
      ADD_FAILURE() << p.name << " not built";
      continue;
    }
    SCOPED_TRACE(p.name);
    ASSERT_EQ(Run(p, "--version"), 0);
    EXPECT_EQ(ReadFile("out.txt"), std::string(p.name) + " " + rb::kRingbackVersion + "\n");
    EXPECT_EQ(ReadFile("err.txt"), "");

    ASSERT_EQ(Run(p, "--help"), 0);
    EXPECT_EQ(ReadFile("out.txt").rfind("usage: " + std::string(p.name), 0), 0u)
        << ReadFile("out.txt");
    EXPECT_EQ(ReadFile("err.txt"), "");

    // Only the first argument, and only exactly: a second --help is an
    // argument like any other, and the tools take it as bad usage.
    EXPECT_EQ(Snapshot(), before_);
    EXPECT_FALSE(port_.Connected()) << "the port was opened";
  }
}

TEST_F(InfoRequest, ToolsTakeBadUsageOnStandardErrorWithExitCode2) {
  const struct {
    const char* name;
    const char* args;
  } kCases[] = {
      {"rbcfg", ""},           {"rbcfg", "frobnicate"},     {"rbcfg", "export --help"},
      {"isamtool", ""},        {"isamtool", "frobnicate x"}, {"rbcom", "9 ATI"},
      {"rbcom", "--baud x 1"}, {"rbmodem", ""},             {"rbmodem", "--bogus x"},
      {"rbnode", ""},          {"rbnode", "--line tty:/dev/null --bogus x"},
      {"sharecheck", ""},      {"sharecheck", "one"},        {"sharecheck", "--stations 99 a b"},
      {"sharecheck", "--frob a b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const Program* p = nullptr;
    for (const Program& q : kPrograms)
      if (std::string(q.name) == c.name) p = &q;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Run(*p, c.args), 2);
    EXPECT_EQ(ReadFile("out.txt"), "");
    EXPECT_EQ(ReadFile("err.txt").rfind("usage: ", 0), 0u) << ReadFile("err.txt");
  }
  EXPECT_EQ(Snapshot(), before_);
  EXPECT_FALSE(port_.Connected());
}

}  // namespace
