#include "platform/line/rfc2217_server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/line/net_address.h"

namespace plat::line {

using namespace telnet;

namespace {
constexpr size_t kMaxPending = 8192;  // bytes waiting to go to the client
// Replies that a client has not taken (it sends but does not read) beyond
// this end its connection instead of growing without bound.
constexpr size_t kMaxUnsent = 64 * 1024;
constexpr uint8_t kDeltaBits = 0x0F;
}  // namespace

Rfc2217Server::Rfc2217Server(Port* port, Kind kind) : port_(port), kind_(kind) {
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
}

Rfc2217Server::~Rfc2217Server() {
  Drop();
}

bool Rfc2217Server::Listen(const std::string& address, std::string* error) {
  listen_ = ListenTcp(address, error);
  if (!listen_.IsOpen()) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_.get();
  epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_.get(), &ev);
  return true;
}

uint16_t Rfc2217Server::ListenPort() const { return listen_.IsOpen() ? LocalPort(listen_.get()) : 0; }

void Rfc2217Server::Accept() {
  for (;;) {
    FdOwner accepted = AcceptTcp(listen_.get());
    if (!accepted.IsOpen()) return;
    if (client_.IsOpen() || refusing_) continue;  // the port is in use: closed
    const int fd = accepted.get();
    client_ = std::move(accepted);
    decoder_ = Decoder();
    out_.clear();
    std::fill(std::begin(will_), std::end(will_), false);
    std::fill(std::begin(do_), std::end(do_), false);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev);
    clientWatched_ = true;
    if (kind_ == Kind::kPlain) {
      port_->SetDtr(true);
      port_->SetRts(true);
      continue;
    }
    Send(Negotiation(kDo, kOptComPort) + Negotiation(kWill, kOptBinary) +
         Negotiation(kDo, kOptBinary) + Negotiation(kWill, kOptSga));
    will_[kOptBinary] = do_[kOptBinary] = do_[kOptComPort] = will_[kOptSga] = true;
    fresh_ = true;
  }
}

void Rfc2217Server::Drop() {
  if (!client_.IsOpen()) return;
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, client_.get(), nullptr);
  client_.Reset();
  out_.clear();
}

// The held client is read before new ones are accepted: a program that
// opens the port right after another closed it finds the port free even
// when both arrive in one poll.
void Rfc2217Server::Poll() {
  ReadClient();
  if (listen_.IsOpen()) Accept();
  Flush();
}

// Reads no more than the port has room for: a telnet stream is never shorter
// than the data it carries, so what a read brings always fits.
void Rfc2217Server::ReadClient() {
  while (client_.IsOpen()) {
    const size_t room = port_->Room();
    WatchClient(room > 0);
    if (room == 0) break;
    uint8_t buf[1024];
    ssize_t r = recv(client_.get(), buf, room < sizeof buf ? room : sizeof buf, MSG_DONTWAIT);
    if (r > 0 && kind_ == Kind::kPlain) {
      port_->FromClient(buf, static_cast<size_t>(r));
      continue;
    }
    if (r > 0) {
      decoder_.Feed(buf, static_cast<size_t>(r), *this);
      continue;
    }
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Drop();
    break;
  }
}

// While the port has no room the client's socket stays out of the wait, so
// the owner's waits block instead of waking for data it cannot take.
void Rfc2217Server::WatchClient(bool readable) {
  if (!client_.IsOpen() || readable == clientWatched_) return;
  epoll_event ev{};
  ev.events = readable ? uint32_t{EPOLLIN} : 0u;
  ev.data.fd = client_.get();
  epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, client_.get(), &ev);
  clientWatched_ = readable;
}

size_t Rfc2217Server::Room() const {
  if (!client_.IsOpen() || out_.size() >= kMaxPending) return 0;
  const size_t room = kMaxPending - out_.size();
  return kind_ == Kind::kPlain ? room : room / 2;  // telnet doubles FFh
}

void Rfc2217Server::ToClient(const uint8_t* p, size_t n) {
  if (!client_.IsOpen()) return;
  if (kind_ == Kind::kPlain) {
    out_.append(reinterpret_cast<const char*>(p), n);
  } else {
    AppendData(&out_, p, n);
  }
  Flush();
}

void Rfc2217Server::ModemState(uint8_t msr) {
  if (!client_.IsOpen() || kind_ == Kind::kPlain) return;
  uint8_t state = msr & ~kDeltaBits;
  uint8_t delta = 0;
  if ((state ^ lastMsr_) & 0x10) delta |= 0x01;
  if ((state ^ lastMsr_) & 0x20) delta |= 0x02;
  if ((lastMsr_ & 0x40) && !(state & 0x40)) delta |= 0x04;
  if ((state ^ lastMsr_) & 0x80) delta |= 0x08;
  if (!fresh_ && state == lastMsr_) return;
  fresh_ = false;
  lastMsr_ = state;
  Send(ComPort(kServerReply + kNotifyModemState,
               {static_cast<uint8_t>((state | delta) & msrMask_)}));
}

void Rfc2217Server::Send(const std::string& s) {
  if (!client_.IsOpen()) return;
  out_ += s;
  Flush();
  if (out_.size() > kMaxUnsent) Drop();
}

void Rfc2217Server::Flush() {
  while (client_.IsOpen() && !out_.empty()) {
    ssize_t w = send(client_.get(), out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      out_.erase(0, static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    Drop();
  }
}

void Rfc2217Server::Data(const uint8_t* p, size_t n) { port_->FromClient(p, n); }

void Rfc2217Server::Negotiate(uint8_t verb, uint8_t option) {
  bool wanted = option == kOptBinary || option == kOptSga || option == kOptComPort;
  if (verb == kDo || verb == kDont) {
    bool on = verb == kDo && wanted && option != kOptComPort;  // the client's option
    if (on != will_[option]) {
      will_[option] = on;
      Send(Negotiation(on ? kWill : kWont, option));
    }
  } else {
    bool on = verb == kWill && wanted;
    if (on != do_[option]) {
      do_[option] = on;
      Send(Negotiation(on ? kDo : kDont, option));
    }
  }
}

void Rfc2217Server::Subnegotiation(const std::vector<uint8_t>& body) {
  if (body.size() < 2 || body[0] != kOptComPort) return;
  uint8_t cmd = body[1];
  std::vector<uint8_t> value(body.begin() + 2, body.end());
  switch (cmd) {
    case kSetBaud:
      if (value.size() == 4) {
        uint32_t b = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                     uint32_t{value[2]} << 8 | value[3];
        if (b != 0) {
          baud_ = b;
          port_->SetBaud(b);
        }
      }
      value = {static_cast<uint8_t>(baud_ >> 24), static_cast<uint8_t>(baud_ >> 16),
               static_cast<uint8_t>(baud_ >> 8), static_cast<uint8_t>(baud_)};
      break;
    case kSetControl:
      if (value.size() != 1) return;
      if (value[0] == kCtlDtrOn || value[0] == kCtlDtrOff) port_->SetDtr(value[0] == kCtlDtrOn);
      if (value[0] == kCtlRtsOn || value[0] == kCtlRtsOff) port_->SetRts(value[0] == kCtlRtsOn);
      break;
    case kSetModemStateMask:
      if (value.size() == 1) msrMask_ = value[0];
      fresh_ = true;  // answer with the state as it is
      break;
    case kSetDataSize: case kSetParity: case kSetStopSize: case kSetLineStateMask:
    case kPurge: case kFlowSuspend: case kFlowResume:
      break;
    default:
      return;  // not ours to answer
  }
  Send(ComPort(static_cast<uint8_t>(kServerReply + cmd), value));
}

}  // namespace plat::line
