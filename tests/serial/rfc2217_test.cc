// The Telnet framing and both sides of the network serial port, in process
// over loopback, including a peer that speaks broken telnet.
#include <gtest/gtest.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/line/line.h"
#include "platform/line/rfc2217_line.h"
#include "platform/line/rfc2217_server.h"
#include "platform/line/telnet.h"
#include "tests/serial/tcp_peer.h"

namespace rbtest {
namespace {

using namespace plat::line;

struct Collected : telnet::Events {
  void Data(const uint8_t* p, size_t n) override { data.append(reinterpret_cast<const char*>(p), n); }
  void Negotiate(uint8_t verb, uint8_t option) override {
    negotiations.push_back({verb, option});
  }
  void Subnegotiation(const std::vector<uint8_t>& body) override { subs.push_back(body); }
  std::string data;
  std::vector<std::pair<uint8_t, uint8_t>> negotiations;
  std::vector<std::vector<uint8_t>> subs;
};

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Telnet, DecodesDataCommandsAndSurvivesBrokenInput) {
  struct Case {
    std::string wire;
    std::string data;
    size_t subs;
  } cases[] = {
      {"plain", "plain", 0},
      {Bytes({'a', 255, 255, 'b'}), Bytes({'a', 255, 'b'}), 0},
      {Bytes({'a', 255, 241, 'b'}), "ab", 0},                       // IAC NOP
      {Bytes({255, 250, 44, 107, 0xB0, 255, 240, 'x'}), "x", 1},     // NOTIFY-MODEMSTATE
      {Bytes({255, 250, 44, 107, 255, 255, 255, 240}), "", 1},        // IAC inside SB
      {Bytes({255, 250, 44, 1, 2, 255, 'q', 'y'}), "y", 0},           // SB broken by IAC q
      {std::string(Bytes({255, 250})) + std::string(500, 'z') + Bytes({255, 240, 'k'}), "k", 0},
      // too long by one doubled IAC: dropped, not cut short
      {std::string(Bytes({255, 250})) + std::string(64, 'z') + Bytes({255, 255, 255, 240, 'k'}),
       "k", 0},
      {Bytes({255}), "", 0},                                          // cut short
      {Bytes({255, 251}), "", 0},
  };
  for (const Case& c : cases) {
    telnet::Decoder d;
    Collected got;
    // Fed whole and one byte at a time: the same result.
    d.Feed(reinterpret_cast<const uint8_t*>(c.wire.data()), c.wire.size(), got);
    telnet::Decoder d2;
    Collected got2;
    for (char ch : c.wire) d2.Feed(reinterpret_cast<const uint8_t*>(&ch), 1, got2);
    EXPECT_EQ(got.data, c.data);
    EXPECT_EQ(got.subs.size(), c.subs);
    EXPECT_EQ(got2.data, c.data);
    EXPECT_EQ(got2.subs.size(), c.subs);
  }
}

TEST(Telnet, DataFFIsDoubled) {
  std::string out;
  const uint8_t data[] = {1, 255, 2};
  telnet::AppendData(&out, data, 3);
  EXPECT_EQ(out, Bytes({1, 255, 255, 2}));
  EXPECT_EQ(telnet::ComPort(telnet::kSetBaud, {0, 0, 255, 0}),
            Bytes({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
  EXPECT_EQ(telnet::ComPort(255, {}), Bytes({255, 250, 44, 255, 255, 255, 240}));
}

struct PortSeen : Rfc2217Server::Port {
  void FromClient(const uint8_t* p, size_t n) override { data.append(reinterpret_cast<const char*>(p), n); }
  void SetDtr(bool on) override { dtr = on; }
  void SetRts(bool on) override { rts = on; }
  void SetBaud(uint32_t b) override { baud = b; }
  std::string data;
  bool dtr = false, rts = false;
  uint32_t baud = 0;
};

// Waits for either descriptor to have something (at most 10 ms).
void WaitOn(int a, int b) {
  pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  poll(p, 2, 10);
}

// Runs both sides until cond holds (bounded).
template <typename Cond>
bool Pump(Rfc2217Server& server, Line& line, Cond cond) {
  for (int64_t end = NowMsForTest() + 5000; NowMsForTest() < end;) {
    server.Poll();
    line.Poll();
    if (cond()) return true;
    WaitOn(server.Fd(), line.Fd());
  }
  return cond();
}

// Opens the client side while `serve` runs the far end on this thread: the
// open waits for the server's first modem-state notice.
template <typename Serve>
std::unique_ptr<Line> OpenServed(const std::string& address, std::string* error, Serve serve) {
  auto opening = std::async(std::launch::async, [&] { return OpenRfc2217Line(address, error); });
  while (opening.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) serve();
  return opening.get();
}

// The client side on a server of ours: served with no carrier until the
// test says otherwise.
std::unique_ptr<Line> OpenOn(Rfc2217Server& server, std::string* error) {
  return OpenServed("127.0.0.1:" + std::to_string(server.ListenPort()), error, [&] {
    server.Poll();
    server.ModemState(0x30);  // DSR, CTS
    WaitOn(server.Fd(), -1);
  });
}

// A raw peer's first words: its modem lines (DSR, CTS), then nothing more.
const std::string kFirstNotice = Bytes({255, 250, 44, 107, 0x30, 255, 240});

// The client side on a raw peer listening on `listener`: *peer is the
// accepted connection, which has sent kFirstNotice.
std::unique_ptr<Line> OpenOnPeer(int listener, uint16_t port, int* peer, std::string* error) {
  *peer = -1;
  return OpenServed("127.0.0.1:" + std::to_string(port), error, [&] {
    if (*peer >= 0) return WaitOn(*peer, -1);
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) return;
    *peer = accept(listener, nullptr, nullptr);
    if (*peer >= 0) Send(*peer, kFirstNotice);
  });
}

TEST(Rfc2217, ClientAndServerAgreeOnSettingsLinesAndData) {
  PortSeen seen;
  Rfc2217Server server(&seen);
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1:0", &error)) << error;
  auto line = OpenOn(server, &error);
  ASSERT_NE(line, nullptr) << error;
  Framing f;
  f.baud = 9600;
  line->SetFraming(f);
  line->SetControl(true, false);
  ASSERT_TRUE(Pump(server, *line, [&] { return seen.baud == 9600 && seen.dtr; }));
  EXPECT_FALSE(seen.rts);
  server.ModemState(0xB0);  // DCD, DSR, CTS
  ASSERT_TRUE(Pump(server, *line, [&] { return line->Inputs().dcd; }));
  EXPECT_TRUE(line->Inputs().cts);
  EXPECT_FALSE(line->Inputs().ri);
  const uint8_t out[] = {'a', 255, 'b', 255, 255};
  EXPECT_EQ(line->Transmit(out, 5), 5u);
  ASSERT_TRUE(Pump(server, *line, [&] { return seen.data.size() >= 5; }));
  EXPECT_EQ(seen.data, Bytes({'a', 255, 'b', 255, 255}));
  server.ToClient(out, 5);
  std::string back;
  ASSERT_TRUE(Pump(server, *line, [&] {
    uint8_t buf[16];
    size_t n = line->Receive(buf, sizeof buf);
    back.append(reinterpret_cast<char*>(buf), n);
    return back.size() >= 5;
  }));
  EXPECT_EQ(back, Bytes({'a', 255, 'b', 255, 255}));
}

// A port that takes a few bytes at a time (a modem whose far end reads
// slowly): the server reads the client only as far as the port has room,
// so nothing it is given goes beyond that and every byte arrives, in order.
TEST(Rfc2217, AServerReadsNoMoreThanItsPortTakes) {
  struct SlowPort : PortSeen {
    size_t Room() const override { return room; }
    void FromClient(const uint8_t* p, size_t n) override {
      if (n > room) ++overruns;
      room -= n < room ? n : room;
      PortSeen::FromClient(p, n);
    }
    size_t room = 0;
    int overruns = 0;
  } port;
  Rfc2217Server server(&port);
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1:0", &error)) << error;
  auto line = OpenOn(server, &error);
  ASSERT_NE(line, nullptr) << error;
  std::string pattern;
  for (int i = 0; i < 20000; ++i) pattern.push_back(static_cast<char>(i * 7 + i / 251));
  size_t sent = 0;
  ASSERT_TRUE(Pump(server, *line, [&] {
    sent += line->Transmit(reinterpret_cast<const uint8_t*>(pattern.data()) + sent,
                           pattern.size() - sent);
    if (port.room == 0) port.room = 997;  // the far end took a little more
    return port.data.size() >= pattern.size();
  }));
  EXPECT_EQ(port.overruns, 0);
  EXPECT_EQ(port.data, pattern);
}

// A program that opens the port as soon as the one before it closed it
// (rbmodem's call taken over) is served, although the server sees the
// close and the new connection in the same poll.
TEST(Rfc2217, TheNextProgramIsServedRightAfterTheLastOneLeft) {
  PortSeen seen;
  Rfc2217Server server(&seen);
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1:0", &error)) << error;
  auto first = OpenOn(server, &error);
  ASSERT_NE(first, nullptr) << error;
  ASSERT_TRUE(Pump(server, *first, [&] { return server.Connected(); }));
  first.reset();
  WaitOn(server.Fd(), -1);  // the close has arrived
  auto second = OpenOn(server, &error);
  ASSERT_NE(second, nullptr) << error;
  second->SetControl(true, true);
  EXPECT_TRUE(Pump(server, *second, [&] { return seen.dtr || !second->Problem().empty(); }));
  EXPECT_TRUE(server.Connected());
  EXPECT_TRUE(seen.dtr);
  EXPECT_EQ(second->Problem(), "");
}

TEST(Rfc2217, APeerSpeakingBrokenTelnetThenLeavingIsSurvived) {
  uint16_t port = 0;
  int listener = ListenLoopback(&port);
  std::string error;
  int peer = -1;
  auto line = OpenOnPeer(listener, port, &peer, &error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_GE(peer, 0);
  Send(peer, Bytes({255, 250, 44, 107}) + std::string(300, 'x') + Bytes({255, 240}) +
                 Bytes({255, 99, 255, 253, 200, 'o', 'k', 255, 250, 44, 255, 7, 255}));
  close(peer);
  std::string got;
  for (int i = 0; i < 500 && line->Problem().empty(); ++i) {
    WaitOn(line->Fd(), -1);
    line->Poll();
    uint8_t buf[64];
    size_t n = line->Receive(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
  }
  EXPECT_NE(got.find("ok"), std::string::npos);
  EXPECT_FALSE(line->Problem().empty());
  EXPECT_FALSE(line->Inputs().dcd);
  const uint8_t b = 'z';
  EXPECT_EQ(line->Transmit(&b, 1), 1u);  // goes nowhere, never blocks
  close(listener);
}

// A peer that keeps asking for option changes but never reads what comes
// back: pushes toggles through a socket with a small receive window until
// `gone` says the other side gave up (true) or 32 MB went through (false).
template <typename PollSide, typename Gone>
bool FloodWithoutReading(int peer, PollSide poll, Gone gone) {
  std::string toggles;
  for (int i = 0; i < 1024; ++i) toggles += Bytes({255, 251, 0, 255, 252, 0});  // WILL/WONT BINARY
  for (size_t sent = 0; sent < (32u << 20);) {
    ssize_t n = send(peer, toggles.data(), toggles.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN) return gone();  // the other side closed
    poll();
    if (gone()) return true;
    if (n <= 0) WaitOn(peer, -1);
  }
  return false;
}

int SmallWindowSocket() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  return fd;
}

// Counts the negotiations in what a peer received.
size_t NegotiationsIn(const std::string& wire) {
  telnet::Decoder d;
  Collected got;
  d.Feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), got);
  return got.negotiations.size();
}

// A server that keeps turning options on and off, and one that answers
// every answer with the opposite: the line answers each option once, so
// there is no endless exchange, and it reads a bounded amount per call, so
// a flood never keeps the program inside the line.
TEST(Rfc2217, OptionNegotiationIsAnsweredOncePerOption) {
  uint16_t port = 0;
  int listener = ListenLoopback(&port);
  std::string error;
  int peer = -1;
  auto line = OpenOnPeer(listener, port, &peer, &error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_GE(peer, 0);
  std::string heard;
  for (std::string chunk; !(chunk = ReadSome(peer)).empty();) heard += chunk;
  const size_t greeting = NegotiationsIn(heard);
  EXPECT_EQ(greeting, 4u) << "WILL COM-PORT, WILL BINARY, DO BINARY, DO SGA";

  // The server acknowledges the greeting: nothing to answer.
  Send(peer, Bytes({255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 251, 3}));
  // Then every verb for options 0..49, four hundred times over.
  std::string flood;
  for (int round = 0; round < 400; ++round)
    for (int option = 0; option < 50; ++option)
      for (int verb : {251, 252, 253, 254}) flood += Bytes({255, verb, option});
  size_t sent = 0;
  std::string replies;
  while (sent < flood.size()) {
    const ssize_t n = send(peer, flood.data() + sent, flood.size() - sent, MSG_DONTWAIT);
    if (n > 0) sent += static_cast<size_t>(n);
    int waiting = 0;
    ioctl(line->Fd(), FIONREAD, &waiting);
    line->Poll();
    int left = 0;
    ioctl(line->Fd(), FIONREAD, &left);
    if (waiting > 64 * 1024) {
      EXPECT_GT(left, 0) << "one call read everything waiting";
    }
    replies += ReadSome(peer);
  }
  for (int waiting = 1; waiting > 0;) {
    line->Poll();
    ioctl(line->Fd(), FIONREAD, &waiting);
  }
  WaitOn(peer, -1);
  replies += ReadSome(peer);
  // At most one answer per option and direction: the options it wants
  // (BINARY, SGA, COM-PORT) turned off and the others refused once each.
  EXPECT_LE(NegotiationsIn(replies), 100u);
  EXPECT_GT(NegotiationsIn(replies), 0u);
  EXPECT_EQ(line->Problem(), "");

  // The ping-pong: each answer of the line is answered with its opposite.
  Send(peer, Bytes({255, 253, 200}));  // DO an option it refuses
  size_t exchanged = 0;
  for (int round = 0; round < 10; ++round) {
    WaitOn(line->Fd(), -1);
    line->Poll();
    WaitOn(peer, -1);
    const std::string got = ReadSome(peer);
    if (got.empty()) break;
    exchanged += NegotiationsIn(got);
    Send(peer, Bytes({255, 253, 200, 255, 254, 200}));
  }
  EXPECT_LE(exchanged, 1u);
  close(peer);
  close(listener);
}

// A server that never reads what the line sends: its own flood of option
// toggles costs no memory (each option is answered once, nothing piles up,
// the line takes the whole flood and stays), while what the line has to say
// itself (the modem lines the door sets) is given up on past its bound.
TEST(Rfc2217, AServerThatNeverReadsItsRepliesIsLeft) {
  int listener = SmallWindowSocket();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(listener, 1);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::string error;
  int peer = -1;
  auto line = OpenOnPeer(listener, ntohs(a.sin_port), &peer, &error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_GE(peer, 0);
  EXPECT_FALSE(FloodWithoutReading(peer, [&] { line->Poll(); },
                                   [&] { return !line->Problem().empty(); }))
      << line->Problem();
  int small = 4096;  // the host queues little of what the server leaves unread
  setsockopt(line->Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  bool dtr = false;
  for (int i = 0; i < 100000 && line->Problem().empty(); ++i) line->SetControl(dtr = !dtr, true);
  EXPECT_EQ(line->Problem(), "the server does not take what is sent");
  EXPECT_FALSE(line->Inputs().dcd);
  close(peer);
  close(listener);
}

TEST(Rfc2217, AClientThatNeverReadsItsRepliesIsDropped) {
  PortSeen seen;
  Rfc2217Server server(&seen);
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1:0", &error)) << error;
  int peer = SmallWindowSocket();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.ListenPort());
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (int i = 0; i < 100 && !server.Connected(); ++i) {
    WaitOn(server.Fd(), -1);
    server.Poll();
  }
  ASSERT_TRUE(server.Connected());
  EXPECT_TRUE(FloodWithoutReading(peer, [&] { server.Poll(); },
                                  [&] { return !server.Connected(); }));
  close(peer);
}

}  // namespace
}  // namespace rbtest
