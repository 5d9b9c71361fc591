// RBDOOR as a process: scripted through standard input and output (the
// platform's stream screen), its exit code and activity log checked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/config.h"
#include "tests/door_e2e/child_process.h"
#include "tests/door_e2e/door_run.h"

namespace door_e2e {
namespace {

namespace fs = std::filesystem;

std::string Rbdoor() { return std::string(RB_BINARY_DIR) + "/door/rbdoor"; }

class RbdoorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rbdoor-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "bbs");
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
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
            EntryLines("MARY ANN SMITH", "316-681-4567"));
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
  WriteNode(1);
  fs::remove(dir_ / "bbs" / "CALLINFO.BBS");
  {
    ChildProcess door(Rbdoor(), {}, dir_.string());
    EXPECT_EQ(door.Finish(), 1) << "no drop file";
    EXPECT_NE(door.Output().find("Unable to find BBS\\CALLINFO.BBS"), std::string::npos)
        << door.Output();
  }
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
}  // namespace door_e2e

namespace door_e2e {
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
}  // namespace door_e2e

namespace door_e2e {
namespace {

std::string Tool(const char* name) {
  return std::string(RB_BINARY_DIR) + "/tools/" + name + "/" + name;
}

// The caller on rbmodem's telephone line: a TCP client.
class PhoneCaller final : public CallerEnd {
 public:
  explicit PhoneCaller(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
    cfg.SCREEN_WAIT = 2;  // the line settles after CONNECT, as on a board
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
  EXPECT_NE(records.Output().find("0c3331362d3638312d34353637"), std::string::npos)
      << "the number stored, as a 12-character string: " << records.Output();
}

}  // namespace
}  // namespace door_e2e
