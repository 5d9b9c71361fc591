// A normal run on the emulated PC's COM2 with the built-in Hayes modem
// emulator behind it and a call in progress: the caller is a TCP client on
// the modem's telephone line, the test plays the BBS that answered the call
// before starting the door.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "door/console/console.h"
#include "door/console/settings.h"
#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"
#include "tests/door_e2e/door_run.h"

namespace rbtest {
namespace {

using Steady = std::chrono::steady_clock;
constexpr uint16_t kCom2Base = 0x2F8;
constexpr uint8_t kCom2Irq = 3;
constexpr int kGuardMs = 20000;

// A loopback port nobody listens on now (the kernel's pick for port 0).
uint16_t TestPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// The caller: dials in over TCP, then answers what the door shows.
class TcpCaller {
 public:
  explicit TcpCaller(std::vector<Reply> script) : script_(std::move(script)) {}
  ~TcpCaller() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  void Start(uint16_t port) {
    thread_ = std::thread([this, port] { Run(port); });
  }
  void Join() { thread_.join(); }
  bool connected() const { return connected_; }
  const std::string& Seen() const { return seen_; }
  bool finished = false;

 private:
  void Run(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = Steady::now() + std::chrono::milliseconds(kGuardMs);
    while (Steady::now() < deadline) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      ::close(fd_);
      fd_ = -1;
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    if (fd_ < 0) return;
    connected_ = true;
    std::size_t matched = 0;
    for (const Reply& r : script_) {
      while (seen_.find(r.after, matched) == std::string::npos) {
        if (!ReadSome(deadline)) return;
      }
      matched = seen_.find(r.after, matched) + r.after.size();
      ssize_t ignored = ::write(fd_, r.text.data(), r.text.size());
      (void)ignored;
    }
    finished = true;
  }
  bool ReadSome(Steady::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[1024];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::vector<Reply> script_;
  std::thread thread_;
  int fd_ = -1;
  std::atomic<bool> connected_{false};
  std::string seen_;
};

TEST_F(DoorRun, NormalRunOnTheModemEmulatorWithACallInProgress) {
  const uint16_t port = TestPort();
  ASSERT_NE(port, 0);
  std::string error;
  auto line = plat::line::OpenModemLine("listen=127.0.0.1:" + std::to_string(port), &error);
  ASSERT_TRUE(line) << error;
  plat::pc::InstallUart(kCom2Base, kCom2Irq, plat::pc::UartType::k16550A, std::move(line));

  WriteConfig(BaseConfig(rb::BBSTYPE::WC2X));
  WriteCallInfo("JOHN Q PUBLIC", "913-555-1234", "20", 2);
  TcpCaller caller({{"Ringback Professional v1.0", "x"}, {"uit back to BBS : ", "y"}});
  caller.Start(port);

  // The BBS answers the call (auto-answer on the first ring) and hands the
  // line, carrier up and DTR raised, to the door.
  {
    plat::SimClock clock(kTuesdayNoon);
    plat::SetClock(&clock);
    bool cleared = false;
    auto bbs = door::MakePortLine(door::FillComSettings(2400, 2, false, "", "", &cleared)).line;
    ASSERT_TRUE(bbs);
    (void)bbs->ExecCommand("ATS0=1\r");
    const auto deadline = Steady::now() + std::chrono::milliseconds(kGuardMs);
    while (!bbs->Carrier() && Steady::now() < deadline) plat::Idle();
    ASSERT_TRUE(bbs->Carrier()) << "the call was not answered";
    bbs->FlushIn();
    bbs->Close();
    plat::SetClock(nullptr);
  }

  realPort_ = true;
  EXPECT_EQ(Run({}), 0);
  caller.Join();
  EXPECT_TRUE(caller.finished) << caller.Seen();
  EXPECT_NE(caller.Seen().find("The BBS will call you back at \x1B[1;33;40m913-555-1234\n\r"),
            std::string::npos)
      << caller.Seen();
  EXPECT_NE(Local().find("The BBS will call you back at 913-555-1234"), std::string::npos);
  std::vector<std::string> expected = EntryLines("JOHN Q PUBLIC", "913-555-1234");
  for (int pass = 1; pass <= 3; ++pass) {  // the modem has no phone book
    expected.push_back("     Calling 555-1234");
    expected.push_back("     Pass # " + std::to_string(pass) + " Modem Response : NO ANSWER");
  }
  expected.push_back("     No connection after 3 passes, exiting.");
  EXPECT_EQ(Log(), expected);
  plat::pc::RemoveUart(kCom2Base);
}

}  // namespace
}  // namespace rbtest
