// RBDOOR as a process: scripted through standard input and output (the
// platform's stream screen), its exit code and activity log checked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  void WriteNode(int comPort) {
    rb::RBCFGREC cfg;
    cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
    cfg.BOARDNAME = "Process Test BBS";
    cfg.CATPATH = "BBS\\";
    cfg.DATPATH = "DATA\\";
    cfg.AREACODE[0].ACODE = "316";
    cfg.VALIDPREFIXES[0] = {600, 699};
    cfg.NETWORK = rb::NETTYPE::NO;
    cfg.REQUPLEV = "10";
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
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_NE(caller.Seen().find("You entered \x1B[1;33;40m316-682-5555"), std::string::npos);
  EXPECT_NE(door.Output().find("You entered 316-682-5555 Are you sure ?"), std::string::npos)
      << "the sysop sees what the caller sees";
  EXPECT_EQ(door.Output().find("The Users Phone Number is"), std::string::npos);
  EXPECT_EQ(FileLines(dir_ / "data" / "RBLOG.3"),
            EntryLines("MARY ANN SMITH", "316-681-4567"));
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

TEST_F(RbdoorProcess, NormalRunOnRbmodemWithACallInProgress) {
  if (!fs::exists(Rbdoor()) || !fs::exists(Tool("rbmodem")) || !fs::exists(Tool("rbcom"))) {
    GTEST_SKIP() << "rbdoor, rbmodem or rbcom not built";
  }
  ChildProcess modem(Tool("rbmodem"), {"--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0"},
                     dir_.string());
  ASSERT_TRUE(modem.Expect("rbmodem: port ")) << modem.Output();
  ASSERT_TRUE(modem.Expect("\n")) << modem.Output();
  unsigned serialPort = 0, phonePort = 0;
  ASSERT_EQ(std::sscanf(modem.Output().c_str(), "rbmodem: port %u, phone line %u", &serialPort,
                        &phonePort),
            2)
      << modem.Output();
  const std::string com2 = "RB_COM2=rfc2217:127.0.0.1:" + std::to_string(serialPort);

  // A caller rings in and the BBS answers; the call stays up for the door.
  // A plain connection holds the port while the call rings in, so the first
  // RING goes to it and the BBS's ATA, six seconds before the next ring, is
  // answered by CONNECT alone.
  PhoneCaller watcher(static_cast<uint16_t>(serialPort));
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE(watcher.Expect("\xFF", modem)) << "the server's negotiation: it holds the port";
  PhoneCaller caller(static_cast<uint16_t>(phonePort));
  ASSERT_TRUE(caller.ok());
  ASSERT_TRUE(watcher.Expect("RING", modem)) << watcher.Seen();
  watcher.Close();
  {
    ChildProcess bbs(Tool("rbcom"), {"2", "ATA"}, dir_.string(), {com2});
    EXPECT_EQ(bbs.Finish(), 0);
    ASSERT_NE(bbs.Output().find("text=CONNECT"), std::string::npos) << bbs.Output();
  }

  WriteNode(2);
  ChildProcess door(Rbdoor(), {}, dir_.string(), {com2});
  ASSERT_TRUE(caller.Expect("Ringback Professional v1.0", door)) << caller.Seen() << door.Output();
  caller.Send("x");
  ASSERT_TRUE(caller.Expect("uit back to BBS : ", door)) << caller.Seen();
  caller.Send("k");  // not an answer: echoed and erased
  ASSERT_TRUE(caller.Expect("K\b \b", door)) << caller.Seen();
  caller.Send("Y");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_NE(caller.Seen().find("The BBS will call you back at \x1B[1;33;40m316-681-4567\n\r"),
            std::string::npos);
  EXPECT_NE(door.Output().find("The BBS will call you back at 316-681-4567"), std::string::npos);
  EXPECT_EQ(FileLines(dir_ / "data" / "RBLOG.3"),
            EntryLines("MARY ANN SMITH", "316-681-4567"));
}

}  // namespace
}  // namespace door_e2e
