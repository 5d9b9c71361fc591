#include "platform/line/rfc2217_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/line/byte_queue.h"
#include "platform/line/net_address.h"
#include "platform/line/telnet.h"

namespace plat::line {
namespace {

using namespace telnet;

constexpr size_t kQueueSize = 4096;
// What one Poll or Receive reads from the socket at most: a server that
// sends without pause (a flood of option negotiation) never keeps the
// program inside the line; the rest waits for the next call.
constexpr size_t kMaxReadPerCall = 4 * kQueueSize;
// Replies that the server has not taken (it sends but does not read) beyond
// this end the connection instead of growing without bound.
constexpr size_t kMaxUnsent = 64 * 1024;
constexpr int kConnectTimeoutMs = 5000;
// How long the open waits for the server's first word on the modem lines
// (a server that never sends one leaves the defaults below).
constexpr int kFirstStateTimeoutMs = 2000;
// How long closing the port waits for a slow far end to take what is still
// queued for it.
constexpr int kCloseTimeoutMs = 10000;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

class Rfc2217Line final : public Line, private Events {
 public:
  explicit Rfc2217Line(FdOwner fd) : fd_(std::move(fd)), in_(kQueueSize) {
    willState_[kOptComPort] = willState_[kOptBinary] = true;
    doState_[kOptBinary] = doState_[kOptSga] = true;
    std::string hello = Negotiation(kWill, kOptComPort) + Negotiation(kWill, kOptBinary) +
                        Negotiation(kDo, kOptBinary) + Negotiation(kDo, kOptSga) +
                        ComPort(kSetModemStateMask, {0xFF}) +
                        ComPort(kSetLineStateMask, {kLineBreak}) +
                        ComPort(kSetControl, {kCtlNoFlow});
    out_ += hello;
    Flush();
  }
  ~Rfc2217Line() override { FinishSending(); }  // fd_ closes after

  // Until the server has said where the modem lines stand the line does not
  // know whether carrier is up; a program that starts writing at once (the
  // door, on a call in progress) would take a live call for none.  So the
  // open waits, boundedly, for the first modem-state notice.
  void AwaitModemState() {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kFirstStateTimeoutMs);
    while (!heardState_ && !dead_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd_.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
      ReadSocket();
      Flush();
    }
  }

  int Fd() const override { return dead_ || in_.room() < kQueueSize / 4 ? -1 : fd_.get(); }

  void Poll() override {
    ReadSocket();
    Flush();
  }

  void SetFraming(const Framing& f) override {
    static constexpr uint8_t kParity[] = {1, 2, 3, 4, 5};  // none odd even mark space
    Send(ComPort(kSetBaud, {static_cast<uint8_t>(f.baud >> 24), static_cast<uint8_t>(f.baud >> 16),
                            static_cast<uint8_t>(f.baud >> 8), static_cast<uint8_t>(f.baud)}));
    Send(ComPort(kSetDataSize, {f.dataBits}));
    Send(ComPort(kSetParity, {kParity[static_cast<int>(f.parity)]}));
    Send(ComPort(kSetStopSize, {static_cast<uint8_t>(f.stopBits == 2 ? 2 : 1)}));
  }

  void SetControl(bool dtr, bool rts) override {
    if (!sentControl_ || dtr != dtr_) Send(ComPort(kSetControl, {dtr ? kCtlDtrOn : kCtlDtrOff}));
    if (!sentControl_ || rts != rts_) Send(ComPort(kSetControl, {rts ? kCtlRtsOn : kCtlRtsOff}));
    sentControl_ = true;
    dtr_ = dtr;
    rts_ = rts;
  }

  void SetBreak(bool on) override { Send(ComPort(kSetControl, {on ? kCtlBreakOn : kCtlBreakOff})); }

  size_t Receive(uint8_t* buf, size_t max) override {
    if (in_.size() < max) ReadSocket();
    return in_.Pop(buf, max);
  }

  size_t Transmit(const uint8_t* buf, size_t n) override {
    if (dead_) return n;  // the bytes go nowhere, as on a line without a peer
    size_t k = 0;
    while (k < n && out_.size() < kQueueSize) {
      AppendData(&out_, buf + k, 1);
      ++k;
    }
    if (out_.size() >= kQueueSize / 2) Flush();
    return k;
  }

  ModemInputs Inputs() override {
    if (dead_) return ModemInputs{};
    return ModemInputs{(msr_ & kMsrCts) != 0, (msr_ & kMsrDsr) != 0, (msr_ & kMsrRi) != 0,
                       (msr_ & kMsrDcd) != 0};
  }

  size_t Pending() const override { return in_.size(); }

  bool TakeBreak() override {
    bool b = break_;
    break_ = false;
    return b;
  }

  std::string Problem() const override { return problem_; }

 private:
  void Send(const std::string& s) {
    if (dead_) return;
    out_ += s;
    Flush();
    if (out_.size() > kMaxUnsent) Die("the server does not take what is sent");
  }

  void Flush() {
    while (!out_.empty() && !dead_) {
      ssize_t w = send(fd_.get(), out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) {
        out_.erase(0, static_cast<size_t>(w));
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      Die("connection lost");
    }
  }

  // What is queued goes out before the socket closes, however slowly the
  // far end reads (within kCloseTimeoutMs); then the server is told we are
  // done, and what it still sends is read away, so the close is an orderly
  // one that never resets the connection under data still on its way.
  void FinishSending() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
    auto left = [&] {
      return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count());
    };
    while (!out_.empty() && !dead_ && left() > 0) {
      pollfd p{fd_.get(), POLLOUT | POLLIN, 0};
      if (poll(&p, 1, left()) < 0 && errno != EINTR) return;
      Discard();
      Flush();
    }
    if (dead_) return;
    shutdown(fd_.get(), SHUT_WR);
    int queued = 0;
    while (left() > 0 && ioctl(fd_.get(), SIOCOUTQ, &queued) == 0 && queued > 0) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (poll(&p, 1, left() < 50 ? left() : 50) < 0 && errno != EINTR) return;
      if (!Discard()) return;
    }
  }

  // Reads and drops what the server sent; false once it has closed.
  bool Discard() {
    for (;;) {
      uint8_t buf[1024];
      ssize_t r = recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) continue;
      return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
  }

  void ReadSocket() {
    for (size_t read = 0; !dead_ && in_.room() >= kQueueSize / 4 && read < kMaxReadPerCall;) {
      uint8_t buf[kQueueSize / 4];
      ssize_t r = recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        read += static_cast<size_t>(r);
        decoder_.Feed(buf, static_cast<size_t>(r), *this);
        continue;
      }
      if (r == 0) Die("connection closed by the server");
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Die("connection lost");
      return;
    }
  }

  void Die(const char* why) {
    dead_ = true;
    problem_ = why;
  }

  // Events
  void Data(const uint8_t* p, size_t n) override { in_.Push(p, n); }

  // A request that matches the option's state (the server's acknowledgement
  // of what we offered) needs no answer; one that changes it is answered,
  // but each option in each direction at most once: a server that keeps
  // turning an option on and off (or answers every answer) gets no endless
  // exchange out of us, only its first answer.
  void Negotiate(uint8_t verb, uint8_t option) override {
    bool wanted = option == kOptBinary || option == kOptSga || option == kOptComPort;
    const bool ours = verb == kDo || verb == kDont;  // about what we WILL do
    const bool on = (verb == kDo || verb == kWill) && wanted;
    bool& state = ours ? willState_[option] : doState_[option];
    bool& answered = ours ? answeredWill_[option] : answeredDo_[option];
    if (on == state) return;
    state = on;
    if (answered) return;
    answered = true;
    Send(Negotiation(ours ? (on ? kWill : kWont) : (on ? kDo : kDont), option));
  }

  void Subnegotiation(const std::vector<uint8_t>& body) override {
    if (body.size() < 3 || body[0] != kOptComPort) return;
    uint8_t cmd = body[1];
    if (cmd == kServerReply + kNotifyModemState) {
      msr_ = body[2];
      heardState_ = true;
    }
    if (cmd == kServerReply + kNotifyLineState && (body[2] & kLineBreak)) break_ = true;
  }

  FdOwner fd_;
  ByteQueue in_;
  std::string out_;  // already in telnet form
  Decoder decoder_;
  // Until the server tells otherwise: a device that is ready, no carrier.
  uint8_t msr_ = kMsrCts | kMsrDsr;
  bool heardState_ = false;  // a NOTIFY-MODEMSTATE has come
  bool dtr_ = false, rts_ = false, sentControl_ = false;
  bool break_ = false;
  bool dead_ = false;
  std::string problem_;
  // Where each option stands, starting from what the greeting offered: WILL
  // COM-PORT and WILL/DO BINARY, DO SGA.
  bool willState_[256] = {};
  bool doState_[256] = {};
  bool answeredWill_[256] = {};  // a WILL/WONT has gone out in answer
  bool answeredDo_[256] = {};    // a DO/DONT has gone out in answer
};

}  // namespace

std::unique_ptr<Line> OpenRfc2217Line(const std::string& address, std::string* error) {
  FdOwner owned = StartConnect(address, error);
  if (!owned.IsOpen()) return nullptr;
  const int fd = owned.get();
  pollfd p{fd, POLLOUT, 0};
  int n = poll(&p, 1, kConnectTimeoutMs);
  const int done = n > 0 ? ConnectDone(fd) : 0;
  if (done != 1) {
    *error = n == 0    ? "no answer from " + address
             : done < 0 ? "cannot connect to " + address + ": " + std::strerror(errno)
                        : "cannot connect to " + address;
    return nullptr;
  }
  auto line = std::make_unique<Rfc2217Line>(std::move(owned));
  line->AwaitModemState();
  return line;
}

}  // namespace plat::line
