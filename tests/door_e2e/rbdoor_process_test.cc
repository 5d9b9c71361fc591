// RBDOOR as a process: scripted through standard input and output (the
// platform's stream screen), its exit code and activity log checked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>
#include <iterator>

#include "common/config.h"
#include "tests/door_e2e/child_process.h"
#include "tests/door_e2e/door_run.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace rbtest {
namespace {

namespace fs = std::filesystem;

std::string Rbdoor() { return std::string(RB_BINARY_DIR) + "/door/rbdoor"; }

class RbdoorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rbtest::MakeTempDir("door_proc");
    fs::create_directories(dir_ / "bbs");
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    rbtest::RemoveTree(dir_.string());
  }
  void Write(const fs::path& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // The node's ProBoard user file with the caller in it, by the fixture builder.
  void WriteBoard() {
    const std::string builder = std::string(RB_BINARY_DIR) + "/tools/bbsfixture/bbsfixture";
    ChildProcess b(builder, {"PROBOARD", ".", "SYSOP:100", "MARY ANN SMITH:10"}, dir_.string());
    ASSERT_EQ(b.Finish(), 0) << b.Output();
  }
  void WriteNode(int comPort, void (*adjust)(rb::RBCFGREC&) = nullptr) {
    rb::RBCFGREC cfg;
    cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
    cfg.BOARDNAME = "Process Test BBS";
    cfg.CATPATH = "BBS\\";
    cfg.DATPATH = "DATA\\";
    cfg.AREACODE[0].ACODE = "316";
    cfg.VALIDPREFIXES[0] = {600, 699};
    cfg.NETWORK = rb::NETTYPE::NO;
    cfg.REQUPLEV = "10";
    if (adjust) adjust(cfg);
    const rb::CfgBytes b = cfg.encode();
    Write("RBCFG.DAT", std::string(b.begin(), b.end()));
    std::string drop;
    for (int i = 1; i <= 35; ++i) {
      std::string line;
      if (i == 1) line = "MARY ANN SMITH";
      if (i == 4) line = "10";
      if (i == 7) line = "PW";
      if (i == 17) line = "316-681-4567";
      if (i == 29) line = "COM" + std::to_string(comPort);
      if (i == 31) line = "2400";
      if (i == 35) line = "3";
      drop += line + "\r\n";
    }
    Write("bbs/CALLINFO.BBS", drop);
  }

  fs::path dir_;
};

TEST_F(RbdoorProcess, LocalRunThroughStandardInputAndOutput) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  WriteNode(1);
  ChildProcess door(Rbdoor(), {"/l", "/U"}, dir_.string());
  ASSERT_TRUE(door.Expect("Ringback Professional v1.0")) << door.Output();
  door.Send("x");  // ends the title box's wait; discarded
  ASSERT_TRUE(door.Expect("uit back to BBS :")) << door.Output();
  door.Send("y");
  ASSERT_TRUE(door.Expect("Press Any key to continue")) << door.Output();
  door.Send("\n");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  const std::string& out = door.Output();
  EXPECT_NE(out.find("   The Users Phone Number is : 316-681-4567"), std::string::npos);
  EXPECT_NE(out.find("         Ringback would call : 681-4567"), std::string::npos);
  EXPECT_NE(out.find("USERNAME  : MARY ANN SMITH"), std::string::npos);
  EXPECT_NE(out.find("PASSWORD  : **"), std::string::npos);
  EXPECT_EQ(FileLines(dir_ / "data" / "RBLOG.3"),
            Plus(EntryLines("MARY ANN SMITH", "316-681-4567"),
                 {"     Local test run, no call placed, exiting."}));
}

TEST_F(RbdoorProcess, ExitCodes) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  {
    ChildProcess door(Rbdoor(), {}, dir_.string());
    EXPECT_EQ(door.Finish(), 0) << "no RBCFG.DAT";
    EXPECT_NE(door.Output().find("Unable to open RBCFG.DAT, please run RBEDIT to create."),
              std::string::npos);
    EXPECT_EQ(FileLines(dir_ / "RBLOG.0"), std::vector<std::string>{"     Unable to open RBCFG.DAT"});
  }
  ASSERT_EQ(::mkfifo((dir_ / "RBCFG.DAT").c_str(), 0600), 0);
  {
    ChildProcess door(Rbdoor(), {}, dir_.string());
    EXPECT_EQ(door.Finish(), 0) << "RBCFG.DAT a FIFO: refused at once";
    EXPECT_NE(door.Output().find("ERROR Opening RBCFG.DAT. ERROR = 5"), std::string::npos);
    EXPECT_NE(door.Output().find("rbdoor: RBCFG.DAT: not a regular file (a FIFO)"),
              std::string::npos)
        << door.Output();
  }
  fs::remove(dir_ / "RBCFG.DAT");
  WriteNode(1);
  fs::remove(dir_ / "bbs" / "CALLINFO.BBS");
  {
    ChildProcess door(Rbdoor(), {}, dir_.string());
    EXPECT_EQ(door.Finish(), 1) << "no drop file";
    EXPECT_NE(door.Output().find("Unable to find BBS\\CALLINFO.BBS"), std::string::npos)
        << door.Output();
  }
}

TEST_F(RbdoorProcess, APortThatCannotBeOpenedIsNamedOnEveryOutput) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  WriteNode(1);
  const std::string rfc = "rfc2217:127.0.0.1:" + std::to_string(rbtest::FreePort());
  const struct {
    std::string setting;
    std::string why;
  } kCases[] = {
      {"tty:" + (dir_ / "nosuch").string(), "tty:" + (dir_ / "nosuch").string() + ": No such file"},
      {rfc, rfc + ": cannot connect to"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    fs::remove(dir_ / "data" / "RBLOG.3");
    rbtest::SpawnOptions door;
    door.program = Rbdoor();
    door.cwd = dir_.string();
    door.env = {{"RB_COM1", c.setting}};
    door.errFile = (dir_ / "err.txt").string();
    const rbtest::CommandRun run = rbtest::RunToEnd(door);
    EXPECT_EQ(run.code, 1);
    const std::string said = "Unable to open COM1 (" + c.why;
    const std::string& screen = run.out;
    const std::string error = rbtest::ReadHostFile(door.errFile);
    EXPECT_NE(screen.find(said), std::string::npos) << screen;
    EXPECT_EQ(error.rfind("rbdoor: " + said, 0), 0u) << error;
    const std::vector<std::string> log = FileLines(dir_ / "data" / "RBLOG.3");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("     " + said, 0), 0u) << log.back();
    // The run ended before the title box: nothing was shown to nobody.
    EXPECT_EQ(screen.find("Ringback Professional"), std::string::npos);
  }
}

// The door's terminal: a tmux pane in the test's directory.
class Tmux : public rbtest::TmuxPane {
 public:
  using TmuxPane::TmuxPane;
  std::string Pane() { return Screen(); }
};

// The last line of a pane's text.
std::string LastLine(const std::string& pane) {
  std::string s = pane;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

// Full-screen in a real terminal of 80 x 24, one row short of the screen:
// tmux runs the door, types the keys and reads the pane.
TEST_F(RbdoorProcess, At80x24TheRowWithTheCursorStaysInSight) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  WriteNode(1);
  Tmux tmux(dir_, 24, 80,
            "cd " + dir_.string() + " && TERM=xterm-256color " + Rbdoor() + " /L /U; echo EXIT=$?");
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

TEST_F(RbdoorProcess, QuitAtThePromptEndsWithCodeZero) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  WriteNode(0);  // a local login: no arguments needed
  ChildProcess door(Rbdoor(), {}, dir_.string());
  ASSERT_TRUE(door.Expect("Ringback Professional v1.0")) << door.Output();
  door.Send("x");
  ASSERT_TRUE(door.Expect("uit back to BBS :")) << door.Output();
  door.Send("q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_EQ(door.Output().find("The Users Phone Number is"), std::string::npos);
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// A caller's end of the door's line, given as a descriptor it owns: what
// comes from the door is kept in Seen() and matched in order by the
// subclasses' Expect.
class CallerEnd {
 public:
  CallerEnd() = default;
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;
  ~CallerEnd() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& s) {
    ssize_t ignored = ::write(fd_, s.data(), s.size());
    (void)ignored;
  }
  const std::string& Seen() const { return seen_; }

 protected:
  // True when text has come since the last match; the match is then passed.
  bool Match(const std::string& text) {
    const std::size_t at = seen_.find(text, matched_);
    if (at == std::string::npos) return false;
    matched_ = at + text.size();
    return true;
  }
  // Keeps what comes within waitMs; false when the door's end has closed.
  bool ReadWithin(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return true;
    char buf[1024];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;

 private:
  std::string seen_;
  std::size_t matched_ = 0;
};

// The caller's end of a pseudo-terminal: the door's COM2 is the other end
// (RB_COM2=tty:...), which reads as a line with carrier up, like a call the
// BBS has answered.
class PtyCaller final : public CallerEnd {
 public:
  PtyCaller() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
    name_ = ::ptsname(fd_);
  }
  const std::string& Name() const { return name_; }
  bool Expect(const std::string& text, int guardMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!Match(text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!ReadWithin(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

 private:
  std::string name_;
};

TEST_F(RbdoorProcess, NormalRunOnASerialLineWithTheCallerOnIt) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  PtyCaller caller;
  ASSERT_FALSE(caller.Name().empty());
  WriteNode(2);
  WriteBoard();
  ChildProcess door(Rbdoor(), {}, dir_.string(),
                    {"RB_COM2=tty:" + caller.Name(), "RB_COM2_UART=16550A"});
  ASSERT_TRUE(caller.Expect("Ringback Professional v1.0")) << caller.Seen() << door.Output();
  caller.Send("x");
  ASSERT_TRUE(caller.Expect("uit back to BBS : ")) << caller.Seen();
  caller.Send("n");
  ASSERT_TRUE(caller.Expect("Please enter your phone number : ")) << caller.Seen();
  ASSERT_TRUE(caller.Expect("(   )   -    \x1B[13D(")) << "the mask, then back to its start";
  caller.Send("3166825555");
  ASSERT_TRUE(caller.Expect(" Are you sure ? ")) << caller.Seen();
  caller.Send("y");
  // A direct line has no modem to dial with: the sysop skips the dialling
  // with a key, and the session runs on the line as it is.
  ASSERT_TRUE(door.Expect("Waiting ")) << door.Output();
  door.Send("s");
  ASSERT_TRUE(caller.Expect("What is your Password ? ")) << caller.Seen();
  caller.Send("pw\r");
  ASSERT_TRUE(caller.Expect(" are you sure ? ")) << caller.Seen();
  caller.Send("y");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_NE(caller.Seen().find("You entered \x1B[1;33;40m316-682-5555"), std::string::npos);
  EXPECT_NE(door.Output().find("You entered 316-682-5555 Are you sure ?"), std::string::npos)
      << "the sysop sees what the caller sees";
  EXPECT_EQ(door.Output().find("The Users Phone Number is"), std::string::npos);
  EXPECT_NE(caller.Seen().find("You entered pw are you sure ? "), std::string::npos);
  EXPECT_NE(door.Output().find("You entered ** are you sure ? "), std::string::npos)
      << "the sysop's screen masks the password";
  const std::vector<std::string> log = FileLines(dir_ / "data" / "RBLOG.3");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].rfind("     MARY ANN SMITH Was validated on ", 0), 0u) << log[2];
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

std::string Tool(const char* name) {
  return std::string(RB_BINARY_DIR) + "/tools/" + name + "/" + name;
}

// The caller on rbmodem's telephone line: a TCP client.
class PhoneCaller final : public CallerEnd {
 public:
  // receiveBuffer > 0: a small TCP window, a far end that takes little at a time.
  explicit PhoneCaller(uint16_t port, int receiveBuffer = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
  }
  bool ok() const { return fd_ >= 0; }
  // Reads until text has come, also draining the door's output (a full pipe
  // would stop it); false after the guard.
  bool Expect(const std::string& text, ChildProcess& door, int guardMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!Match(text)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      door.Drain();
      if (!ReadWithin(50)) return false;
    }
    return true;
  }
};

// rbmodem with a call in progress, as the BBS hands it to the door: a
// caller rang in on its telephone line and the BBS answered (rbcom ATA).
class ModemCall {
 public:
  // Starts it all; a fatal failure of the test when a step fails.
  void Start(const fs::path& dir, int callerReceiveBuffer = 0) {
    modem_ = std::make_unique<ChildProcess>(
        Tool("rbmodem"), std::vector<std::string>{"--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0"},
        dir.string());
    ChildProcess& modem = *modem_;
    ASSERT_TRUE(modem.Expect("rbmodem: port ")) << modem.Output();
    ASSERT_TRUE(modem.Expect("\n")) << modem.Output();
    unsigned serialPort = 0, phonePort = 0;
    ASSERT_EQ(std::sscanf(modem.Output().c_str(), "rbmodem: port %u, phone line %u", &serialPort,
                          &phonePort),
              2)
        << modem.Output();
    com2_ = "RB_COM2=rfc2217:127.0.0.1:" + std::to_string(serialPort);

    // A plain connection holds the port while the call rings in, so the
    // first RING goes to it and the BBS's ATA, six seconds before the next
    // ring, is answered by CONNECT alone.
    PhoneCaller watcher(static_cast<uint16_t>(serialPort));
    ASSERT_TRUE(watcher.ok());
    ASSERT_TRUE(watcher.Expect("\xFF", modem)) << "the server's negotiation: it holds the port";
    caller_ = std::make_unique<PhoneCaller>(static_cast<uint16_t>(phonePort), callerReceiveBuffer);
    ASSERT_TRUE(caller_->ok());
    ASSERT_TRUE(watcher.Expect("RING", modem)) << watcher.Seen();
    watcher.Close();
    ChildProcess bbs(Tool("rbcom"), {"2", "ATA"}, dir.string(), {com2_});
    EXPECT_EQ(bbs.Finish(), 0);
    ASSERT_NE(bbs.Output().find("CONNECT 2400 - connected"), std::string::npos) << bbs.Output();
  }
  const std::string& Com2() const { return com2_; }  // RB_COM2=... for the door
  PhoneCaller& Caller() { return *caller_; }

 private:
  std::unique_ptr<ChildProcess> modem_;
  std::unique_ptr<PhoneCaller> caller_;
  std::string com2_;
};

bool HaveModemTools() {
  return fs::exists(Rbdoor()) && fs::exists(Tool("rbmodem")) && fs::exists(Tool("rbcom"));
}

// rbmodem as a child process, with the two ports it took.
struct Rbmodem {
  explicit Rbmodem(const std::string& dir, const std::vector<std::string>& more = {})
      : process(Tool("rbmodem"), Args(more), dir) {
    if (process.Expect("rbmodem: port ") && process.Expect("\n")) {
      std::sscanf(process.Output().c_str(), "rbmodem: port %u, phone line %u", &serial, &phone);
    }
  }
  static std::vector<std::string> Args(const std::vector<std::string>& more) {
    std::vector<std::string> a = {"--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::string Com(int n) const {
    return "RB_COM" + std::to_string(n) + "=rfc2217:127.0.0.1:" + std::to_string(serial);
  }
  ChildProcess process;
  unsigned serial = 0, phone = 0;
};

// The whole callback through two emulated modems, both rbmodem processes on
// RFC 2217 ports: the caller's terminal dials the BBS through its modem, the
// BBS's modem answers by itself, the door screens the caller, hangs up and
// dials the caller's number, which the BBS's phone book maps to the caller's
// modem; the caller's terminal answers RING with ATA and types the password.
TEST_F(RbdoorProcess, WholeCallbackThroughTwoEmulatedModems) {
  for (const char* tool : {"rbmodem", "rbcom", "isamtool", "bbsfixture"}) {
    if (!fs::exists(Tool(tool))) GTEST_SKIP() << tool << " not built";
  }
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  // The phone book must exist when the modems start; its numbers, which
  // need the modems' ports, are written once they are known (it is read at
  // each dial).
  Write("PHONES", "");
  Rbmodem bbsModem(dir_.string(), {"--phonebook", (dir_ / "PHONES").string()});
  Rbmodem callerModem(dir_.string(), {"--phonebook", (dir_ / "PHONES").string()});
  ASSERT_NE(bbsModem.phone, 0u) << bbsModem.process.Output();
  ASSERT_NE(callerModem.phone, 0u) << callerModem.process.Output();
  Write("PHONES", "555-0100 127.0.0.1:" + std::to_string(bbsModem.phone) + "\n" +
                      "681-4567 127.0.0.1:" + std::to_string(callerModem.phone) + "\n");
  {  // the BBS sets its modem to answer on the first ring
    ChildProcess bbs(Tool("rbcom"), {"2", "ATS0=1"}, dir_.string(), {bbsModem.Com(2)});
    ASSERT_EQ(bbs.Finish(), 0) << bbs.Output();
  }
  PhoneCaller terminal(static_cast<uint16_t>(callerModem.serial));
  ASSERT_TRUE(terminal.ok());
  terminal.Send("ATDT555-0100\r");
  ASSERT_TRUE(terminal.Expect("CONNECT", bbsModem.process)) << terminal.Seen();

  WriteNode(2, [](rb::RBCFGREC& cfg) {
    cfg.LOCAL_RETRIES = 2;
    cfg.DIAL_WAIT = 30;
    cfg.SCREEN_WAIT = 0;  // the door goes on at once after CONNECT
  });
  WriteBoard();
  ChildProcess door(Rbdoor(), {}, dir_.string(), {bbsModem.Com(2)});
  ASSERT_TRUE(terminal.Expect("Ringback Professional v1.0", door)) << terminal.Seen() << door.Output();
  terminal.Send("x");
  ASSERT_TRUE(terminal.Expect("uit back to BBS : ", door)) << terminal.Seen();
  terminal.Send("k");  // not an answer: echoed and erased
  ASSERT_TRUE(terminal.Expect("K\b \b", door)) << terminal.Seen();
  terminal.Send("Y");
  ASSERT_TRUE(terminal.Expect("NO CARRIER", door)) << "the door hangs up" << terminal.Seen();
  ASSERT_TRUE(terminal.Expect("RING", door)) << "and calls back" << terminal.Seen();
  terminal.Send("ATA\r");
  ASSERT_TRUE(terminal.Expect("CONNECT", door)) << terminal.Seen();
  ASSERT_TRUE(terminal.Expect("What is your Password ? ", door))
      << terminal.Seen() << ::testing::PrintToString(FileLines(dir_ / "data" / "RBLOG.3"))
      << door.Output();
  terminal.Send("pw\r");
  ASSERT_TRUE(terminal.Expect(" are you sure ? ", door)) << terminal.Seen();
  terminal.Send("Y");
  ASSERT_TRUE(terminal.Expect("database and return to Process Test BBS", door)) << terminal.Seen();
  EXPECT_EQ(door.Finish(), 0) << door.Output();

  const std::vector<std::string> log = FileLines(dir_ / "data" / "RBLOG.3");
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[2], "     Calling 681-4567");
  EXPECT_EQ(log[3].rfind("     Pass # 1 Modem Response : CONNECT", 0), 0u) << log[3];
  EXPECT_EQ(log[4].rfind("     MARY ANN SMITH Was validated on ", 0), 0u) << log[4];
  EXPECT_NE(door.Output().find("You entered ** are you sure ? "), std::string::npos);
  for (const char* set : {"data/RBDATA", "PROUSERS"}) {
    ChildProcess check(Tool("isamtool"), {"check", set}, dir_.string());
    EXPECT_EQ(check.Finish(), 0) << set << ": " << check.Output();
  }
  ChildProcess records(Tool("isamtool"), {"records", "data/RBDATA"}, dir_.string());
  EXPECT_EQ(records.Finish(), 0);
  EXPECT_NE(records.Output().find("  316-681-4567  MARY ANN SMITH "), std::string::npos)
      << "the number stored with its caller: " << records.Output();
}

// The title box as the caller must get it, its four lines whole.
std::string TitleBox() {
  const std::string indent = "\x1B[0;40m" + std::string(17, ' ') + "\x1B[1;37;44m";
  const std::string title = "Ringback Professional v1.0";
  const std::size_t left = (42 - title.size()) / 2;
  std::string box;
  box += indent + "\xD5" + std::string(42, '\xCD') + "\xB8\n\r";
  box += indent + "\xB3" + std::string(left, ' ') + title + std::string(42 - left - title.size(), ' ') +
         "\xB3\n\r";
  box += indent + "\xB3" + std::string(42, ' ') + "\xB3\n\r";
  box += indent + "\xD4" + std::string(42, '\xCD') + "\xBE\n\r";
  return box;
}

// More than every buffer between the door and a caller who does not read
// holds: the port's, the modem's and the sockets'.
std::string LongScreen() {
  std::string s;
  for (int i = 0; s.size() < 256 * 1024; ++i) {
    s += "line " + std::to_string(i) + " of a hello screen longer than any buffer\r\n";
  }
  return s;
}

TEST_F(RbdoorProcess, NothingIsLostToACallerWhoReadsSlowly) {
  if (!HaveModemTools()) GTEST_SKIP() << "rbdoor, rbmodem or rbcom not built";
  ModemCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start(dir_, 4096));
  WriteNode(2);
  const std::string screen = LongScreen();
  Write("RBHELLO.BBS", screen);
  ChildProcess door(Rbdoor(), {}, dir_.string(), {call.Com2()});
  PhoneCaller& caller = call.Caller();
  ASSERT_TRUE(caller.Expect("\xBE\n\r", door)) << caller.Seen() << door.Output();
  EXPECT_NE(caller.Seen().find(TitleBox()), std::string::npos) << caller.Seen();
  caller.Send("x");
  // The caller stops reading while the door sends the screen: the door gets
  // as far as the buffers let it (or to the end, when they hold it all).
  door.Expect("uit back to BBS : ", 500);
  ASSERT_TRUE(caller.Expect("uit back to BBS : ", door, 60000)) << caller.Seen().size();
  EXPECT_NE(caller.Seen().find(screen), std::string::npos)
      << "the screen arrived with gaps: " << caller.Seen().size() << " bytes seen";
  caller.Send("q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
}

// A network serial port of the simplest kind, for the door alone: it agrees
// to the com-port option and says at once where the modem lines stand
// (carrier up, unless told otherwise), then takes what comes a little at a
// time through a small window.
class TinyComServer {
 public:
  static constexpr uint8_t kCarrierUp = 0xB0, kNoCarrier = 0x30;  // DCD, DSR, CTS
  explicit TinyComServer(uint8_t modemState = kCarrierUp) : modemState_(modemState) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TinyComServer() {
    if (client_ >= 0) ::close(client_);
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }
  const std::string& Data() const { return data_; }  // what came, telnet taken out
  bool Closed() const { return closed_; }
  void Send(const std::string& s) { ::send(client_, s.data(), s.size(), MSG_NOSIGNAL); }

  // Waits up to waitMs for the client, then takes at most 64 bytes.
  void Step(int waitMs) {
    pollfd p{client_ >= 0 ? client_ : listen_, POLLIN, 0};
    if (closed_ || ::poll(&p, 1, waitMs) <= 0) return;
    if (client_ < 0) {
      client_ = ::accept(listen_, nullptr, nullptr);
      return;
    }
    uint8_t buf[64];
    const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n <= 0) closed_ = true;
    for (ssize_t i = 0; i < n; ++i) Byte(buf[i]);
  }

 private:
  static constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kComPort = 44;
  void Byte(uint8_t b) {
    switch (state_) {
      case 0:
        if (b == kIac) state_ = 1;
        else data_.push_back(static_cast<char>(b));
        break;
      case 1:  // after IAC
        if (b == kIac) data_.push_back(static_cast<char>(b));
        state_ = b == kSb ? 3 : (b >= kWill && b != kIac) ? 2 : 0;
        verb_ = b;
        break;
      case 2:  // the option of a negotiation
        if (verb_ == kWill && b == kComPort) {
          // Agreed, and at once the modem lines.
          Send(std::string{char(kIac), char(kDo), char(kComPort)} +
               std::string{char(kIac), char(kSb), char(kComPort), char(107),
                           static_cast<char>(modemState_), char(kIac), char(kSe)});
        }
        state_ = 0;
        break;
      case 3:  // inside a subnegotiation
        if (b == kIac) state_ = 4;
        break;
      case 4:
        state_ = b == kSe ? 0 : 3;
        break;
    }
  }
  uint8_t modemState_;
  int listen_ = -1, client_ = -1;
  uint16_t port_ = 0;
  bool closed_ = false;
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string data_;
};

TEST_F(RbdoorProcess, TheWholeTitleBoxReachesACallerOnAnIndependentServer) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  TinyComServer server;
  WriteNode(2);
  ChildProcess door(Rbdoor(), {}, dir_.string(),
                    {"RB_COM2=rfc2217:127.0.0.1:" + std::to_string(server.Port())});
  auto until = [&](const std::string& text, int guardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (server.Data().find(text) == std::string::npos && !server.Closed() &&
           std::chrono::steady_clock::now() < end) {
      server.Step(20);
      door.Drain();
    }
    return server.Data().find(text) != std::string::npos;
  };
  // The box must be whole before the door's five seconds for a key run out.
  ASSERT_TRUE(until(TitleBox(), 4000)) << server.Data();
  server.Send("x");
  ASSERT_TRUE(until("uit back to BBS : ", 20000)) << server.Data();
  EXPECT_LT(server.Data().find(TitleBox()), server.Data().find("\x1B[2J", 20))
      << "the box, then the next screen";
  server.Send("q");
  until("\x01never", 20000);  // reads on until the door has closed the port
  EXPECT_TRUE(server.Closed());
  EXPECT_EQ(door.Finish(), 0) << door.Output();
}

// The door on a port whose modem has no call: not a byte of data goes to
// it, and the reason is on the screen, on standard error and in the log.
TEST_F(RbdoorProcess, APortWithoutCarrierGetsNothing) {
  if (!fs::exists(Rbdoor())) GTEST_SKIP() << "rbdoor not built";
  TinyComServer server(TinyComServer::kNoCarrier);
  WriteNode(2);
  rbtest::SpawnOptions door;
  door.program = Rbdoor();
  door.cwd = dir_.string();
  door.env = {{"RB_COM2", "rfc2217:127.0.0.1:" + std::to_string(server.Port())}};
  door.errFile = (dir_ / "err.txt").string();
  const rbtest::Spawned child = rbtest::Spawn(door);
  ASSERT_GT(child.pid, 0);
  ::close(child.in);
  // The server answers the door's negotiation while the door runs, and
  // reads on until the door has closed the port.
  std::string screen;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!ended || !server.Closed()) && std::chrono::steady_clock::now() < deadline) {
    server.Step(20);
    ended = ended || rbtest::ReadAvailable(child.out, 0, screen) < 0;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ::close(child.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.Data(), "") << "nothing reached the modem";
  const std::string said = "No carrier on COM2 (nobody is on the line)";
  EXPECT_NE(screen.find(said), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Ringback Professional"), std::string::npos) << screen;
  EXPECT_EQ(rbtest::ReadHostFile(door.errFile), "rbdoor: " + said + "\n");
  const std::vector<std::string> log = FileLines(dir_ / "data" / "RBLOG.3");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "     " + said + ", exiting.");
}

}  // namespace
}  // namespace rbtest
