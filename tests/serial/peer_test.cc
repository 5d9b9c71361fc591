// Each line backend against a real peer: a socat pseudo-terminal pair for
// tty:, ser2net for rfc2217:, and rbcom with the modem emulator and with
// rbmodem.  These run on the real clock; every wait is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "serial/comstatus.h"
#include "serial/hayes_modem.h"
#include "serial/uartport.h"
#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/pc/machine.h"
#include "tests/serial/subprocess.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace rbtest {
namespace {

using namespace serial;

constexpr uint16_t kCom1 = 0x3F8;

// ser2net lives in /usr/sbin, which a non-root PATH may lack.
std::string Ser2net() {
  return access("/usr/sbin/ser2net", X_OK) == 0 ? "/usr/sbin/ser2net" : "ser2net";
}

std::string TempDir(const char* what) {
  std::string d = std::string(::testing::TempDir()) + "/rb_" + what + "_" + std::to_string(getpid());
  std::filesystem::create_directories(d);
  return d;
}

// Reads fd into *seen until it holds text at or after `from`, for at most
// five seconds: where the text starts, or npos when it did not come.
size_t ReadUntil(int fd, std::string* seen, const std::string& text, size_t from = 0) {
  for (int64_t end = NowMs() + 5000; seen->find(text, from) == std::string::npos && NowMs() < end;) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 100);
    *seen += ReadSome(fd);
  }
  return seen->find(text, from);
}

// ser2net serving the pty end `device` as RFC 2217 on 127.0.0.1:port, its
// configuration and pid file in dir.
class Ser2netServer {
 public:
  Ser2netServer(const std::string& dir, const std::string& device, uint16_t port)
      : port_(port),
        child_({Ser2net(), "-n", "-u", "-c", WriteConfig(dir, device, port), "-P",
                dir + "/ser2net.pid"}) {}

  // True once it accepts a connection (bounded: 10 s).
  bool Ready() {
    if (!child_.started()) return false;
    int probe = -1;
    for (int64_t end = NowMs() + 10000; probe < 0 && NowMs() < end;) {
      probe = ConnectLoopback(port_);
      if (probe < 0) child_.ReadOnce(20);  // wait a little on its output
    }
    if (probe < 0) return false;
    close(probe);
    return true;
  }
  const std::string& output() const { return child_.output(); }

 private:
  static std::string WriteConfig(const std::string& dir, const std::string& device,
                                 uint16_t port) {
    const std::string config = dir + "/ser2net.yaml";
    std::ofstream(config) << "connection: &con1\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << device << ",2400n81,local\n";
    return config;
  }

  uint16_t port_;
  Child child_;
};

// The far end of the pty pair, playing a modem: it answers every command
// line with OK and keeps whatever else it gets.  Polled by the clock.
class PtyModem final : public plat::WaitSource {
 public:
  explicit PtyModem(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
    plat::AddWaitSource(this);
  }
  ~PtyModem() override {
    plat::RemoveWaitSource(this);
    close(fd_);
  }
  int Fd() const override { return fd_; }
  void Poll() override {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        got += buf[i];
        if (buf[i] == '\r' && got.size() >= 3 && got.rfind("AT") != std::string::npos) {
          Write("\r\nOK\r\n");
        }
      }
    }
  }
  void Write(const std::string& s) { (void)!write(fd_, s.data(), s.size()); }
  std::string got;

 private:
  int fd_ = -1;
};

class BackendPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::pc::ResetMachine(); }
  void TearDown() override {
    modemOwned_.reset();
    portOwned_.reset();
    plat::pc::ResetMachine();
  }
  void OpenOn(const std::string& setting) {
    std::string error;
    auto line = plat::line::OpenLine(setting, &error);
    ASSERT_NE(line, nullptr) << setting << ": " << error;
    plat::pc::InstallUart(kCom1, 4, plat::pc::UartType::k16550A, std::move(line));
    portOwned_ = OpenPort(0, kCom1, 4, 0x0C, 9600, 0, 8, 1, 256, 256, 0x0047).port;
    port_ = portOwned_.get();
    ASSERT_NE(port_, nullptr);
    modemOwned_ = ModemInit(port_);
    modem_ = modemOwned_.get();
  }
  // Checks a command/response exchange and binary data both ways.
  void Exchange(PtyModem& far) {
    EXPECT_EQ(ExecCommand(modem_, "ATZ\r").code(), 0);
    EXPECT_EQ(LastResponse(modem_), "OK");
    EXPECT_EQ(far.got, "ATZ\r");
    std::string binary = "\xFF\xFF\x00\x01\xFE\xFF";
    binary.push_back('\0');
    (void)PutString(port_, binary);
    (void)DrainOut(port_, 36);
    for (int i = 0; i < 200 && far.got.size() < 4 + binary.size(); ++i) plat::Idle();
    EXPECT_EQ(far.got.substr(4), binary);
    far.Write(binary);
    std::string back;
    for (int i = 0; i < 200 && back.size() < binary.size(); ++i) {
      plat::Idle();
      while (CharReady(port_)) back.push_back(static_cast<char>(GetChar(port_).byte));
    }
    EXPECT_EQ(back, binary);
  }
  PortOwner portOwned_;
  ModemOwner modemOwned_;
  UartPort* port_ = nullptr;     // portOwned_'s
  HayesModem* modem_ = nullptr;  // modemOwned_'s
};

// Skips the test when a peer program it needs is missing.
#define RB_NEEDS(...)                                                      \
  do {                                                                     \
    std::string why = MissingPrograms({__VA_ARGS__});                      \
    if (!why.empty()) GTEST_SKIP() << why;                                 \
  } while (false)

TEST_F(BackendPeerTest, HostSerialDeviceOnAPseudoTerminal) {
  RB_NEEDS("socat");
  PtyPair pty(TempDir("tty"));
  ASSERT_TRUE(pty.ready());
  OpenOn("tty:" + pty.a);
  PtyModem far(pty.b);
  EXPECT_TRUE(Carrier(port_));  // a pseudo-terminal has no modem lines
  Exchange(far);
  // The divisor gave the device its speed.
  int fd = open(pty.a.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  tcgetattr(fd, &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  close(fd);
}

// socat ending closes the far side of our pseudo-terminal: carrier goes, and
// what is sent afterwards goes nowhere without holding the driver up.
TEST_F(BackendPeerTest, APseudoTerminalWhoseFarEndClosesLosesCarrier) {
  RB_NEEDS("socat");
  auto pty = std::make_unique<PtyPair>(TempDir("hangup"));
  ASSERT_TRUE(pty->ready());
  OpenOn("tty:" + pty->a);
  EXPECT_TRUE(Carrier(port_));
  pty.reset();
  for (int i = 0; i < 200 && Carrier(port_); ++i) plat::Idle();
  EXPECT_FALSE(Carrier(port_));
  (void)PutString(port_, std::string(1000, 'x'));
  EXPECT_EQ(DrainOut(port_, 36).code(), 0);
}

TEST_F(BackendPeerTest, NetworkSerialPortThroughSer2net) {
  RB_NEEDS("socat", "ser2net");
  std::string dir = TempDir("ser2net");
  PtyPair pty(dir);
  ASSERT_TRUE(pty.ready());
  uint16_t port = FreePort();
  Ser2netServer ser2net(dir, pty.a, port);
  ASSERT_TRUE(ser2net.Ready()) << ser2net.output();
  OpenOn("rfc2217:127.0.0.1:" + std::to_string(port));
  PtyModem far(pty.b);
  Exchange(far);
}

TEST_F(BackendPeerTest, ABadSettingLeavesNoUartAndSaysWhy) {
  setenv("RB_COM3", "tty:/nonexistent/tty", 1);
  const PortOpen opened = OpenPort(2, 0x3E8, 4, 0x0C, 2400, 0, 8, 1, 256, 256, 0x47);
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.status.code(), kComNoUart);
  EXPECT_NE(plat::pc::ComProblem(3).find("/nonexistent/tty"), std::string::npos);
  unsetenv("RB_COM3");
  std::string error;
  EXPECT_EQ(plat::line::OpenLine("carrier-pigeon:x", &error), nullptr);
  EXPECT_EQ(plat::line::OpenLine("rfc2217:127.0.0.1:" + std::to_string(FreePort()), &error),
            nullptr);
}

// The far end of the dials of a program under test, a modem that answers
// every call at once, on a thread of its own while the program runs.  Its
// calls stay open until it ends.
class AnsweringFarEnd {
 public:
  explicit AnsweringFarEnd(int listenFd) {
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this, listenFd] { Run(listenFd); });
  }
  ~AnsweringFarEnd() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : calls_) close(fd);
    close(stop_[0]);
    close(stop_[1]);
  }

 private:
  void Run(int listenFd) {
    for (;;) {
      pollfd p[2] = {{listenFd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
      int call = accept(listenFd, nullptr, nullptr);
      if (call < 0) continue;
      Send(call, kAnswerSignal);
      calls_.push_back(call);
    }
  }
  int stop_[2] = {-1, -1};
  std::vector<int> calls_;
  std::thread thread_;
};

// rbcom is the sysop's check of all of it.
class RbcomTest : public ::testing::Test {
 protected:
  std::vector<std::string> Run(const std::vector<std::string>& commands, const std::string& com,
                               const std::string& setting, int* rc = nullptr) {
    std::vector<std::string> argv = {RBCOM_PATH, "--script", com};
    argv.insert(argv.end(), commands.begin(), commands.end());
    Child rbcom(argv, {{"RB_COM" + com, setting}});
    int code = rbcom.Wait();
    if (rc) *rc = code;
    std::vector<std::string> lines;
    std::string all = rbcom.output();
    for (size_t at = 0; at < all.size();) {
      size_t nl = all.find('\n', at);
      lines.push_back(all.substr(at, nl - at));
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
  }
  // A far end listening for 555-1234 and a phone book naming it.
  std::string PhoneBook(const char* name) {
    const std::string book = TempDir(name) + "/phone";
    far_ = ListenLoopback(&farPort_);
    std::ofstream(book) << "5551234 127.0.0.1:" << farPort_ << "\n";
    return book;
  }
  void TearDown() override {
    if (far_ >= 0) close(far_);
  }
  int far_ = -1;
  uint16_t farPort_ = 0;
};

TEST_F(RbcomTest, TalksToTheBuiltInEmulator) {
  const std::string book = PhoneBook("rbcom");
  AnsweringFarEnd far(far_);
  int rc = -1;
  auto lines = Run({"ATZ", "ATV0", "ATV1", "ATS256=1", "ATD555-1234"}, "1",
                   "modem:phonebook=" + book + ",speed=14400", &rc);
  EXPECT_EQ(rc, 3) << "a command answered with ERROR";
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "status=0 code=-1 speed=0 text=OK");
  EXPECT_EQ(lines[1], "status=0 code=0 speed=0 text=");
  EXPECT_EQ(lines[2], "status=0 code=-1 speed=0 text=OK");
  EXPECT_EQ(lines[3], "status=19950 code=-1 speed=0 text=ERROR");
  EXPECT_EQ(lines[4], "rbcom: COM1: ATS256=1: ERROR (status 19950)");
  EXPECT_EQ(lines[5], "status=9941 code=-1 speed=14400 text=CONNECT 14400");

  // ATI: the information line and then the OK that ends it.
  lines = Run({"ATI"}, "1", "modem:phonebook=" + book, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("status=9940 code=-1 speed=0 text=", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "status=0 code=-1 speed=0 text=OK");
}

// --hangup drops DTR: a modem set to hang up on it (&D2, the default) ends
// the call; one told to ignore DTR (&D0) keeps it, which rbcom reports.
TEST_F(RbcomTest, HangsUpByDroppingDtr) {
  const std::string setting = "modem:phonebook=" + PhoneBook("rbcom_hangup");
  AnsweringFarEnd far(far_);
  const struct {
    std::vector<std::string> commands;
    std::string last;
    int rc;
  } kCases[] = {
      {{"ATD5551234"}, "hangup: carrier gone", 0},
      {{"AT&D0", "ATD5551234"}, "hangup: carrier still up", 3},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {RBCOM_PATH, "--script", "--hangup", "1"};
    argv.insert(argv.end(), c.commands.begin(), c.commands.end());
    Child rbcom(argv, {{"RB_COM1", setting}});
    const int rc = rbcom.Wait();
    SCOPED_TRACE(rbcom.output());
    EXPECT_EQ(rc, c.rc);
    EXPECT_NE(rbcom.output().find("text=CONNECT"), std::string::npos);
    EXPECT_NE(rbcom.output().find(c.last + "\n"), std::string::npos);
  }
}

// A modem played here on a pseudo-terminal: each command line rbcom sends
// is answered with the next reply of the script.  The result is any line in
// digits and any verbal line the table knows (VOICE included): the wait
// ends there, with no second line after a time-out.  Each case in both
// forms, for a person and (--script) for a script.
TEST_F(RbcomTest, PrintsEveryLineUpToTheResultOrSaysThatNoneCame) {
  const struct {
    std::vector<std::string> args;  // options, PORT, commands
    std::string reply;              // to the one command
    std::vector<std::string> lines; // stdout and stderr
    int rc;
  } kCases[] = {
      {{"1", "ATI"},
       "\r\nAcme 2400\r\n\r\nOK\r\n",
       {"Acme 2400 - information from the modem", "OK - done"},
       0},
      {{"1", "ATA"},
       "\r\nRING\r\n\r\nCONNECT 2400\r\n",
       {"RING - a call is ringing", "CONNECT 2400 - connected at 2400 bps"},
       0},
      {{"1", "ATDT5551234"},
       "\r\nVOICE\r\n",
       {"VOICE - a voice answered the call"},
       0},
      {{"--script", "1", "ATDT5551234"},
       "\r\nVOICE\r\n",
       {"status=9940 code=-1 speed=0 text=VOICE"},
       0},
      {{"1", "ATDT5551234"},
       "9\r",
       {"result 9 - a result the modem's tables do not know",
        "rbcom: COM1: ATDT5551234: a result the tables do not know (status 9940)"},
       3},
      {{"--script", "1", "ATDT5551234"},
       "9\r",
       {"status=9940 code=9 speed=0 text=",
        "rbcom: COM1: ATDT5551234: a result the tables do not know (status 9940)"},
       3},
      {{"--wait", "1", "1", "AT"},
       "",
       {"no answer in time", "rbcom: COM1: AT: no result in time (status 12923)"},
       3},
      {{"--script", "1", "ATI"},
       "\r\nAcme 2400\r\n\r\nOK\r\n",
       {"status=9940 code=-1 speed=0 text=Acme 2400", "status=0 code=-1 speed=0 text=OK"},
       0},
      {{"--script", "1", "ATA"},  // a ring that coincides with the answer
       "\r\nRING\r\n\r\nCONNECT 2400\r\n",
       {"status=9942 code=-1 speed=0 text=RING", "status=9941 code=-1 speed=2400 text=CONNECT 2400"},
       0},
      {{"--script", "--wait", "1", "1", "AT"},
       "",
       {"status=12923 code=-1 speed=0 text=", "rbcom: COM1: AT: no result in time (status 12923)"},
       3},
  };
  for (const auto& c : kCases) {
    std::string traced;
    for (const std::string& a : c.args) traced += a + " ";
    SCOPED_TRACE(traced);
    int modem = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(modem, 0);
    ASSERT_EQ(grantpt(modem), 0);
    ASSERT_EQ(unlockpt(modem), 0);
    termios t{};
    tcgetattr(modem, &t);
    cfmakeraw(&t);
    tcsetattr(modem, TCSANOW, &t);
    std::vector<std::string> argv = {RBCOM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child rbcom(argv, {{"RB_COM1", std::string("tty:") + ptsname(modem)}});
    std::string seen;
    for (int64_t end = NowMs() + 10000; seen.find('\r') == std::string::npos && NowMs() < end;) {
      pollfd p{modem, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[256];
      ssize_t n = read(modem, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(seen, c.args.back() + "\r");
    if (!c.reply.empty()) (void)!write(modem, c.reply.data(), c.reply.size());
    EXPECT_EQ(rbcom.Wait(), c.rc);
    std::string want;
    for (const std::string& l : c.lines) want += l + "\n";
    EXPECT_EQ(rbcom.output(), want);
    close(modem);
  }
}

TEST_F(RbcomTest, TalksToRbmodemAndTakesOverItsCall) {
  uint16_t port = FreePort(), phone = FreePort();
  Child rbmodem({RBMODEM_PATH, "--listen", "127.0.0.1:" + std::to_string(port), "--phone-line",
                 "127.0.0.1:" + std::to_string(phone)});
  ASSERT_TRUE(rbmodem.WaitFor("rbmodem: port")) << rbmodem.output();
  std::string setting = "rfc2217:127.0.0.1:" + std::to_string(port);
  // A plain connection holds the port while the call rings in, so the
  // first RING goes to it and not to rbcom; the next one is six seconds
  // away.
  int watcher = ConnectLoopback(port);
  ASSERT_GE(watcher, 0);
  std::string seen;
  auto readUntil = [&](const std::string& text) {
    return ReadUntil(watcher, &seen, text) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("\xFF"));  // the server's negotiation: it holds us
  int caller = ConnectLoopback(phone);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(readUntil("RING"));
  close(watcher);
  auto lines = Run({"ATA"}, "2", setting);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "status=9941 code=-1 speed=2400 text=CONNECT 2400");
  // A second program finds the call still up: its command line goes to the
  // caller as data, and the caller's answer comes back as its response.
  Child second({RBCOM_PATH, "--script", "2", "hello"}, {{"RB_COM2", setting}});
  std::string got;
  EXPECT_NE(ReadUntil(caller, &got, "hello\r"), std::string::npos);
  Send(caller, "\r\nBUSY\r\n");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.output(), "status=19945 code=-1 speed=0 text=BUSY\n");
  close(caller);
}

TEST_F(RbcomTest, TalksThroughSer2netToAPseudoTerminal) {
  RB_NEEDS("socat", "ser2net");
  std::string dir = TempDir("rbcom_ser2net");
  PtyPair pty(dir);
  ASSERT_TRUE(pty.ready());
  uint16_t port = FreePort();
  Ser2netServer ser2net(dir, pty.a, port);
  ASSERT_TRUE(ser2net.Ready()) << ser2net.output();
  // The far end answers as a modem in digits while rbcom runs.
  int far = open(pty.b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  tcgetattr(far, &t);
  cfmakeraw(&t);
  tcsetattr(far, TCSANOW, &t);
  Child rbcom({RBCOM_PATH, "--script", "1", "ATV0", "ATDT5551234"},
              {{"RB_COM1", "rfc2217:127.0.0.1:" + std::to_string(port)}});
  std::string seen;
  const char* replies[] = {"0\r", "10\r"};
  size_t answered = 0;
  for (int64_t end = NowMs() + 15000; answered < 2 && NowMs() < end;) {
    pollfd p{far, POLLIN, 0};
    poll(&p, 1, 100);
    char buf[256];
    ssize_t n = read(far, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<size_t>(n));
    size_t crs = static_cast<size_t>(std::count(seen.begin(), seen.end(), '\r'));
    if (crs > answered) (void)!write(far, replies[answered], strlen(replies[answered])), ++answered;
  }
  EXPECT_EQ(rbcom.Wait(), 0);
  EXPECT_EQ(seen, "ATV0\rATDT5551234\r");
  EXPECT_NE(rbcom.output().find("status=0 code=0 speed=0 text=\n"), std::string::npos)
      << rbcom.output();
  EXPECT_NE(rbcom.output().find("status=9941 code=10 speed=2400 text=\n"), std::string::npos)
      << rbcom.output();
  close(far);
}

// rbmodem as a sysop runs it: from a shell or as a service.
struct RbmodemUsage {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class RbmodemOptionTest : public ::testing::TestWithParam<RbmodemUsage> {};

TEST_P(RbmodemOptionTest, IsRefusedWithAMessage) {
  std::vector<std::string> argv = {RBMODEM_PATH, "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  Child rbmodem(argv);
  EXPECT_EQ(rbmodem.Wait(), 2);
  EXPECT_NE(rbmodem.output().find(GetParam().message), std::string::npos) << rbmodem.output();
  EXPECT_EQ(rbmodem.output().find("rbmodem: port"), std::string::npos);  // never started
}

INSTANTIATE_TEST_SUITE_P(
    Rbmodem, RbmodemOptionTest,
    ::testing::Values(
        RbmodemUsage{"MissingPhoneBook", {"--phonebook", "/nonexistent/phones"},
                     "rbmodem: /nonexistent/phones: No such file or directory\n"},
        RbmodemUsage{"PhoneBookIsADirectory", {"--phonebook", "/"}, "rbmodem: /: Is a directory\n"},
        RbmodemUsage{"SpeedNotANumber", {"--speed", "abc"}, "rbmodem: --speed abc: not a speed"},
        RbmodemUsage{"SpeedZero", {"--speed", "0"}, "rbmodem: --speed 0: not a speed"},
        RbmodemUsage{"OptionWithoutValue", {"--speed"}, "usage: rbmodem"},
        RbmodemUsage{"UnknownOption", {"--colour", "blue"}, "usage: rbmodem"},
        RbmodemUsage{"ListenNotAnAddress", {"--listen", "foo"},
                     "rbmodem: --listen foo: not HOST:PORT"},
        RbmodemUsage{"PlainPortNotANumber", {"--plain", "127.0.0.1:x"},
                     "rbmodem: --plain 127.0.0.1:x: not HOST:PORT"},
        RbmodemUsage{"PhoneLineWithoutPort", {"--phone-line", "127.0.0.1"},
                     "rbmodem: --phone-line 127.0.0.1: not HOST:PORT"},
        RbmodemUsage{"LogNotWritable", {"--log", "/nonexistent/calls.log"},
                     "rbmodem: /nonexistent/calls.log: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<RbmodemUsage>& p) { return p.param.name; });

TEST(RbmodemTerminalSide, IsRequired) {
  Child rbmodem({RBMODEM_PATH, "--phone-line", "127.0.0.1:0"});
  EXPECT_EQ(rbmodem.Wait(), 2);
  EXPECT_NE(rbmodem.output().find("at least one of --listen"), std::string::npos) << rbmodem.output();
}

// "rbmodem: port N, phone line M": the ports it got for 127.0.0.1:0.
bool StartedPorts(const Child& rbmodem, uint16_t* port, uint16_t* phone) {
  unsigned a = 0, b = 0;
  size_t at = rbmodem.output().find("rbmodem: port");
  if (at == std::string::npos ||
      std::sscanf(rbmodem.output().c_str() + at, "rbmodem: port %u, phone line %u", &a, &b) != 2) {
    return false;
  }
  *port = static_cast<uint16_t>(a);
  *phone = static_cast<uint16_t>(b);
  return true;
}

TEST_F(RbcomTest, RbmodemLogsEachCallWithItsTimeAndStopsCleanlyOnSigterm) {
  Child rbmodem(
      {RBMODEM_PATH, "--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0", "--telnet"});
  ASSERT_TRUE(rbmodem.WaitFor("phone line")) << rbmodem.output();
  ASSERT_TRUE(rbmodem.WaitFor("\n")) << rbmodem.output();
  uint16_t port = 0, phone = 0;
  ASSERT_TRUE(StartedPorts(rbmodem, &port, &phone)) << rbmodem.output();
  int caller = ConnectLoopback(phone);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(rbmodem.WaitFor("ring: call from 127.0.0.1:")) << rbmodem.output();
  auto lines = Run({"ATA"}, "1", "rfc2217:127.0.0.1:" + std::to_string(port));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "status=9941 code=-1 speed=2400 text=CONNECT 2400");
  close(caller);
  ASSERT_TRUE(rbmodem.WaitFor("hang-up (the far end hung up)")) << rbmodem.output();
  EXPECT_EQ(rbmodem.Terminate(), 0);
  // Every event line starts with the date and time.
  std::vector<std::string> events;
  for (size_t at = 0, nl; (nl = rbmodem.output().find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = rbmodem.output().substr(at, nl - at);
    if (line.find(" rbmodem: ") != 19) continue;
    unsigned y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(line.c_str(), "%4u-%2u-%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &s), 6)
        << line;
    events.push_back(line.substr(29));
  }
  ASSERT_EQ(events.size(), 4u) << rbmodem.output();
  EXPECT_EQ(events[0].rfind("ring: call from 127.0.0.1:", 0), 0u);
  EXPECT_EQ(events[1].rfind("answer call from 127.0.0.1:", 0), 0u);
  EXPECT_EQ(events[1].substr(events[1].size() - 6), " (ATA)");
  EXPECT_EQ(events[2].rfind("connect 2400 with 127.0.0.1:", 0), 0u);
  EXPECT_EQ(events[3], "hang-up (the far end hung up)");
}


// rbmodem's plain port, as a terminal program bridged to it sees it: the
// modem's echo and results, a RING and the call's data, byte for byte and
// nothing else (no telnet), while the call log goes to its file.  The
// RFC 2217 port turns clients away meanwhile: one terminal at a time.
TEST_F(RbcomTest, RbmodemsPlainPortCarriesOnlyTheModemsOwnText) {
  const std::string log = TempDir("rbmodem-plain") + "/calls.log";
  Child rbmodem({RBMODEM_PATH, "--listen", "127.0.0.1:0", "--plain", "127.0.0.1:0",
                 "--phone-line", "127.0.0.1:0", "--log", log});
  ASSERT_TRUE(rbmodem.WaitFor("plain port")) << rbmodem.output();
  ASSERT_TRUE(rbmodem.WaitFor("\n")) << rbmodem.output();
  unsigned port = 0, phone = 0, plain = 0;
  ASSERT_EQ(std::sscanf(rbmodem.output().c_str(), "rbmodem: port %u, phone line %u, plain port %u",
                        &port, &phone, &plain),
            3)
      << rbmodem.output();
  int term = ConnectLoopback(static_cast<uint16_t>(plain));
  ASSERT_GE(term, 0);
  Send(term, "AT\r");
  std::string first;
  ReadUntil(term, &first, "OK\r\n");
  ASSERT_EQ(first, "AT\r\r\nOK\r\n");
  int second = ConnectLoopback(static_cast<uint16_t>(port));
  ASSERT_GE(second, 0);
  pollfd closed{second, POLLIN, 0};
  ASSERT_EQ(poll(&closed, 1, 5000), 1);
  char b;
  EXPECT_EQ(recv(second, &b, 1, 0), 0) << "the RFC 2217 port is turned away while the plain one is held";
  close(second);
  std::string seen;
  auto readUntil = [&](const std::string& text) {
    return ReadUntil(term, &seen, text) != std::string::npos;
  };
  Send(term, "ATI\r");
  ASSERT_TRUE(readUntil("OK\r\n")) << seen;
  int caller = ConnectLoopback(static_cast<uint16_t>(phone));
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(readUntil("RING\r\n")) << seen;
  Send(term, "ATA\r");
  ASSERT_TRUE(readUntil("CONNECT 2400\r\n")) << seen;
  Send(caller, "hello\r\n");
  ASSERT_TRUE(readUntil("hello\r\n")) << seen;
  EXPECT_EQ(seen, "ATI\r\r\nHayes-compatible emulator\r\n\r\nOK\r\n\r\nRING\r\n"
                  "ATA\r\r\nCONNECT 2400\r\nhello\r\n");
  std::string answer;
  ReadUntil(caller, &answer, kAnswerSignal);
  EXPECT_EQ(answer, kAnswerSignal) << "the caller heard the answer and nothing else";
  close(caller);
  ASSERT_TRUE(readUntil("NO CARRIER\r\n")) << seen;
  close(term);
  EXPECT_EQ(rbmodem.Terminate(), 0);
  EXPECT_EQ(rbmodem.output().find(" rbmodem: "), std::string::npos) << "the log is in its file";
  const std::string events = rbtest::ReadHostFile(log);
  EXPECT_NE(events.find(" rbmodem: ring: call from 127.0.0.1:"), std::string::npos) << events;
  EXPECT_NE(events.find(" rbmodem: hang-up (the far end hung up)\n"), std::string::npos) << events;
}

// The same port under a real terminal program, as the guide sets it up:
// socat makes a pseudo-terminal of it, picocom runs on that in a tmux pane.
TEST_F(RbcomTest, APlainPortWorksWithPicocomThroughSocat) {
  RB_NEEDS("socat", "picocom");
  if (!rbtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  const std::string dir = TempDir("rbmodem-picocom");
  Child rbmodem({RBMODEM_PATH, "--plain", "127.0.0.1:0"});
  ASSERT_TRUE(rbmodem.WaitFor("plain port")) << rbmodem.output();
  ASSERT_TRUE(rbmodem.WaitFor("\n")) << rbmodem.output();
  unsigned phone = 0, plain = 0;
  ASSERT_EQ(std::sscanf(rbmodem.output().c_str(), "rbmodem: phone line %u, plain port %u", &phone,
                        &plain),
            2);
  const std::string tty = dir + "/modem";
  Child socat({"socat", "pty,link=" + tty + ",rawer,wait-slave",
               "TCP:127.0.0.1:" + std::to_string(plain)});
  for (int64_t end = NowMs() + 5000; access(tty.c_str(), F_OK) != 0 && NowMs() < end;) {
    socat.ReadOnce(20);
  }
  rbtest::TmuxPane pane(dir, 24, 80, "picocom -q " + tty);
  std::string screen;
  pane.Literal("ATI");
  pane.Keys("Enter");
  EXPECT_TRUE(pane.WaitFor("OK", 5000, 0, &screen)) << screen;
  EXPECT_EQ(screen.substr(0, screen.find("\n\n\n")), "ATI\nHayes-compatible emulator\n\nOK")
      << screen;
  pane.Keys("C-a");
  pane.Keys("C-x");
  EXPECT_EQ(socat.Wait(5000), 0) << "picocom left, socat ended: " << socat.output();
  EXPECT_EQ(rbmodem.Terminate(), 0);
}

// The modem-state value of the last NOTIFY-MODEMSTATE in seen before at, or
// -1 when none came before it.
int LastModemStateBefore(const std::string& seen, size_t at) {
  const std::string notice = "\xFF\xFA\x2C\x6B";
  size_t n = seen.rfind(notice, at);
  if (n == std::string::npos || n + notice.size() >= at) return -1;
  return static_cast<uint8_t>(seen[n + notice.size()]);
}

// A program that reads CONNECT and then looks at carrier finds it up, and
// one that reads NO CARRIER finds it down, on every call: rbmodem tells
// the port's lines before the result that follows from them, across a
// hang-up and a new call.
TEST_F(RbcomTest, RbmodemTellsCarrierBeforeTheResultOnEveryCall) {
  const std::string book = PhoneBook("rbmodem-carrier");
  Child rbmodem({RBMODEM_PATH, "--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0",
                 "--phonebook", book});
  ASSERT_TRUE(rbmodem.WaitFor("phone line")) << rbmodem.output();
  ASSERT_TRUE(rbmodem.WaitFor("\n")) << rbmodem.output();
  uint16_t port = 0, phone = 0;
  ASSERT_TRUE(StartedPorts(rbmodem, &port, &phone)) << rbmodem.output();
  int term = ConnectLoopback(port);
  ASSERT_GE(term, 0);
  std::string seen;
  auto readUntil = [&](const std::string& text, size_t from) {
    return ReadUntil(term, &seen, text, from);
  };
  ASSERT_NE(readUntil("\xFF", 0), std::string::npos) << "the server's negotiation";
  constexpr int kDcd = 0x80;
  size_t from = 0;
  for (int call = 1; call <= 2; ++call) {
    Send(term, "ATDT5551234\r");
    pollfd p{far_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "call " << call;
    int farCall = accept(far_, nullptr, nullptr);
    ASSERT_GE(farCall, 0);
    Send(farCall, kAnswerSignal);
    const size_t connect = readUntil("CONNECT", from);
    ASSERT_NE(connect, std::string::npos) << "call " << call << ": " << seen;
    const int up = LastModemStateBefore(seen, connect);
    EXPECT_TRUE(up >= 0 && (up & kDcd)) << "call " << call << ": carrier before CONNECT: " << up;
    close(farCall);  // the far end hangs up
    const size_t gone = readUntil("NO CARRIER", connect);
    ASSERT_NE(gone, std::string::npos) << "call " << call << ": " << seen;
    const int down = LastModemStateBefore(seen, gone);
    EXPECT_TRUE(down >= 0 && !(down & kDcd)) << "call " << call << ": carrier before NO CARRIER: " << down;
    from = gone + 1;
  }
  close(term);
  EXPECT_EQ(rbmodem.Terminate(), 0);
}

}  // namespace
}  // namespace rbtest
