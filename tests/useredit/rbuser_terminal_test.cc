// rbuser as a process: in a real terminal (a tmux pane of 80 x 25, driven
// with send-keys and read with capture-pane), and on a plain console (keys
// from a pipe, the transcript on standard output).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "isam/shared/net.h"
#include "../isam_shared/peer.h"
#include "register_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

const std::vector<Entry> kStart = {
    {"316-555-0101", "MARY ANN SMITH"},
    {"913-555-1234", "JOHN Q PUBLIC"},
    {"620-555-7777", "ALAN ADAMS"},
};

// Output of a shell command line.
std::string Output(const std::string& command) { return RunCommand(command).out; }

// rbuser's pane: 80 x 25 in the test's directory; a wait that never sees
// its text fails the test.
class Tmux {
 public:
  Tmux(const std::string& dir, const std::string& command)
      : pane_(dir, 25, 80,
              "TERM=tmux-256color; export TERM; " + command + "; echo \"rbuser exit $?\"") {}
  std::string Run(const std::string& args) { return pane_.Run(args); }
  void Keys(const std::string& keys) { pane_.Keys(keys); }
  void Literal(const std::string& text) { pane_.Literal(text); }
  std::string Screen() { return pane_.Screen(); }
  // Waits (bounded) until the screen holds text (on row `row` when given,
  // 1-based); returns the last screen.
  std::string WaitFor(const std::string& text, int row = 0) {
    std::string screen;
    if (!pane_.WaitFor(text, 20000, row, &screen)) {
      ADD_FAILURE() << "never showed \"" << text << "\" (row " << row << "):\n" << screen;
    }
    return screen;
  }

 private:
  TmuxPane pane_;
};

class RbuserProcess : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    isam::EngineStart();
    (void)isam::ReservePageCache(100000);
    (void)isam::NetStart(false);
  }
  void SetUp() override {
    dir_ = MakeTempDir("rbuser_term");
    WriteRbcfg(dir_, rb::NETTYPE::NO);
    WriteRegister(dir_, kStart);
    program_ = BuiltProgram("useredit/rbuser");
  }
  void TearDown() override { RemoveTree(dir_); }
  std::vector<Entry> Register() {
    isam::FileSet fs = nullptr;
    EXPECT_TRUE(Ok(isam::OpenFileSet(fs, dir_ + "/RBDATA")));
    auto e = Entries(fs);
    (void)isam::CloseFileSet(fs);
    return e;
  }
  std::string dir_, program_;
};

TEST_F(RbuserProcess, InATerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (apt-get install -y tmux)";
  Tmux t(dir_, Quoted(program_));
  t.WaitFor("SMITH MARY ANN");
  // The legend is drawn after the rows: wait for it too.
  std::string s = t.WaitFor("ALT-A-ADD", 25);
  EXPECT_NE(Row(s, 1).find("Ringback PRO User Editor"), std::string::npos) << s;
  EXPECT_NE(Row(s, 2).find("SMITH MARY ANN"), std::string::npos) << s;  // number order
  EXPECT_EQ(Row(s, 25).substr(0, 51), "ALT-A-ADD  ALT-D-DELETE  ENTER-EDIT  F1-TOGGLE SORT");

  t.Keys("F1");  // name order
  s = t.WaitFor("ADAMS ALAN", 2);
  EXPECT_NE(Row(s, 3).find("PUBLIC JOHN Q"), std::string::npos) << s;
  t.Keys("F1");
  t.WaitFor("SMITH MARY ANN", 2);

  // Add with ALT-A (ESC a), saved with Ctrl-J.
  t.Keys("M-a");
  t.WaitFor("Press ^Enter to Save or ESC to Abort");
  t.Literal("bob brown");
  t.Keys("Tab");
  t.Literal("7855554321");
  t.Keys("C-j");
  t.WaitFor("BROWN BOB");

  // Edit the new entry (highlighted after the add), saved with the
  // CSI 27;5;13~ form of Ctrl-Enter.
  t.Keys("Enter");
  t.WaitFor("Press ^Enter to Save");
  t.Keys("End BSpace BSpace BSpace BSpace BSpace");
  t.Literal("braun");
  t.Run("send-keys -t 0 -H 1b 5b 32 37 3b 35 3b 31 33 7e");
  t.WaitFor("BRAUN BOB");

  // Delete MARY ANN SMITH, the first row in number order.
  t.Keys("Home M-d");
  t.WaitFor("DELETE, Are you Sure? [Y/N]");
  t.Keys("y");
  s = t.WaitFor("ADAMS ALAN", 2);
  EXPECT_EQ(s.find("SMITH MARY ANN"), std::string::npos) << s;

  t.Keys("Escape");
  s = t.WaitFor("rbuser exit 0");
  EXPECT_EQ(s.find("Ringback PRO User Editor"), std::string::npos) << "terminal not restored:\n" << s;
  const std::vector<Entry> want = {{"620-555-7777", "ALAN ADAMS"},
                                   {"785-555-4321", "BOB BRAUN"},
                                   {"913-555-1234", "JOHN Q PUBLIC"}};
  EXPECT_EQ(Register(), want);
}

TEST_F(RbuserProcess, OnAPlainConsole) {
  // ALT-A, the entry, Ctrl-Enter as ESC [13;5u, then Esc to quit.
  const std::string keys = "\\033abob brown\\t7855554321\\033[13;5u\\033";
  const std::string out = Output("cd " + Quoted(dir_) + " && printf " + Quoted(keys) + " | " +
                                 Quoted(program_) + "; echo \"exit $?\"");
  EXPECT_NE(out.find("Ringback PRO User Editor"), std::string::npos) << out;
  EXPECT_NE(out.find("BROWN BOB"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  EXPECT_EQ(Register().size(), 4u);
}

TEST_F(RbuserProcess, HelpAndVersionTouchNothing) {
  const std::string list = "ls -l --time-style=full-iso " + Quoted(dir_);
  const std::string before = Output(list);
  const std::string help = Output("cd " + Quoted(dir_) + " && " + Quoted(program_) + " --help");
  EXPECT_NE(help.find("Ctrl-Enter saves"), std::string::npos) << help;
  EXPECT_NE(help.find("Ctrl-J"), std::string::npos) << help;
  EXPECT_EQ(Output("cd " + Quoted(dir_) + " && " + Quoted(program_) + " --version").rfind("rbuser ", 0), 0u);
  EXPECT_EQ(Output(list), before);
}

}  // namespace
}  // namespace rbtest
