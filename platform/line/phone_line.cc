#include "platform/line/phone_line.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/line/net_address.h"

namespace plat::line {
namespace {
constexpr size_t kCallQueue = 8192;
// What an answering line sends first: in a plain call a NUL, which a
// terminal ignores; in a telnet call IAC NOP, a command that does nothing.
constexpr uint8_t kPlainAnswer = 0x00;
constexpr uint8_t kTelnetAnswer[] = {0xFF, 0xF1};
}

PhoneLine::PhoneLine() : in_(kCallQueue), out_(kCallQueue) {
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
}

PhoneLine::~PhoneLine() {
  HangUp();
  RejectRinging();
}

void PhoneLine::Watch(int fd, bool readable) {
  epoll_event ev{};
  ev.events = readable ? uint32_t{EPOLLIN} : 0u;
  ev.data.fd = fd;
  if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &ev) != 0) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev);
  }
}

void PhoneLine::Unwatch(int fd) { epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr); }

bool PhoneLine::Listen(const std::string& address, std::string* error) {
  listen_ = ListenTcp(address, error);
  if (!listen_.IsOpen()) return false;
  Watch(listen_.get(), true);
  return true;
}

uint16_t PhoneLine::ListenPort() const { return listen_.IsOpen() ? LocalPort(listen_.get()) : 0; }

void PhoneLine::Poll() {
  if (listen_.IsOpen()) {
    for (;;) {
      FdOwner fd = AcceptTcp(listen_.get());
      if (!fd.IsOpen()) break;
      if (!ringing_.IsOpen() && !call_.IsOpen()) ringing_ = std::move(fd);  // else busy: closed
    }
  }
  CheckRinging();
  if (call_.IsOpen() && dialing_) {
    int r = ConnectDone(call_.get());
    if (r < 0) {
      call_.Reset();
      dialing_ = false;
      progress_ = DialProgress::kRefused;
    } else if (r > 0) {
      dialing_ = false;
      CallStarted(false);
      if (answerAwaited_) {
        progress_ = DialProgress::kRinging;
      } else {
        CallUp();
      }
    }
  }
  if (call_.IsOpen() && !dialing_) {
    ReadCall();
    WriteCall();
    if (progress_ == DialProgress::kRinging && gone_ && !up_) progress_ = DialProgress::kBusy;
  }
}

void PhoneLine::CallUp() {
  up_ = true;
  if (progress_ != DialProgress::kNone) progress_ = DialProgress::kAnswered;
}

// A caller who hangs up before the answer stops the ringing.
void PhoneLine::CheckRinging() {
  if (!ringing_.IsOpen()) return;
  uint8_t b;
  ssize_t r = recv(ringing_.get(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    RejectRinging();
  }
}

bool PhoneLine::Answer() {
  if (!ringing_.IsOpen()) return false;
  call_ = std::move(ringing_);
  dialing_ = false;
  progress_ = DialProgress::kNone;
  CallStarted(true);
  CallUp();
  ReadCall();
  return true;
}

// The answering side says so first; a telnet call then opens its
// negotiation (the dialling side at once, while it rings out).
void PhoneLine::CallStarted(bool answering) {
  gone_ = false;
  up_ = false;
  in_.Clear();
  out_.Clear();
  callWatched_ = false;
  // Only a dialled modem sends the signal; nothing is taken from the data
  // of a caller or of a service dialled directly.
  signalAwaited_ = !answering && answerAwaited_ && !telnet_;
  if (answering && telnet_) out_.Push(kTelnetAnswer, sizeof kTelnetAnswer);
  if (answering && !telnet_) out_.Push(kPlainAnswer);
  if (telnet_) {
    std::string opening = telnetCall_.Start(answering);
    out_.Push(reinterpret_cast<const uint8_t*>(opening.data()), opening.size());
  }
  WriteCall();
}

std::string PhoneLine::FarAddress() const {
  return PeerAddress(ringing_.IsOpen() ? ringing_.get() : call_.get());
}

void PhoneLine::RejectRinging() {
  ringing_.Reset();
}

bool PhoneLine::Dial(const std::string& address, bool answerAwaited, std::string* error) {
  HangUp();
  call_ = StartConnect(address, error);
  if (!call_.IsOpen()) {
    progress_ = DialProgress::kRefused;
    return false;
  }
  dialing_ = true;
  answerAwaited_ = answerAwaited;
  progress_ = DialProgress::kConnecting;
  return true;
}

void PhoneLine::HangUp() {
  if (call_.IsOpen()) Unwatch(call_.get());
  call_.Reset();
  dialing_ = false;
  up_ = false;
  progress_ = DialProgress::kNone;
  callWatched_ = false;
  in_.Clear();
  out_.Clear();
}

// Removes the answer signal from the front of a plain call's first bytes;
// returns how many of p[0..n) it took (none when the far end's data start
// otherwise: a far end that is no modem).  A telnet call's decoder removes
// the IAC NOP itself.
size_t PhoneLine::TakeAnswerSignal(const uint8_t* p, size_t n) {
  if (!signalAwaited_ || n == 0) return 0;
  signalAwaited_ = false;
  return p[0] == kPlainAnswer ? 1 : 0;
}

void PhoneLine::ReadCall() {
  while (!gone_ && in_.room() > 0) {
    uint8_t buf[1024];
    size_t want = in_.room() < sizeof buf ? in_.room() : sizeof buf;
    ssize_t r = recv(call_.get(), buf, want, MSG_DONTWAIT);
    if (r > 0 && !up_) CallUp();  // the far end's first word: it answered
    if (r > 0 && telnet_) {  // decoding never makes more bytes than it got
      std::string replies;
      telnetCall_.FromFarEnd(buf, static_cast<size_t>(r), &in_, &replies);
      out_.Push(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
      WriteCall();
      continue;
    }
    if (r > 0) {
      size_t skip = TakeAnswerSignal(buf, static_cast<size_t>(r));
      in_.Push(buf + skip, static_cast<size_t>(r) - skip);
      continue;
    }
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone_ = true;
    break;
  }
  WatchCall();
}

// The call is watched for reading while there is room for what it brings,
// and for writing while bytes wait for a far end that reads slowly, so the
// owner's wait wakes as soon as they can move on.
void PhoneLine::WatchCall() {
  uint32_t want = 0;
  if (!gone_ && in_.room() > 0) want |= EPOLLIN;
  if (!gone_ && !out_.empty()) want |= EPOLLOUT;
  if (callWatched_ && want == callEvents_) return;
  if (want == 0) {
    if (callWatched_) Unwatch(call_.get());
    callWatched_ = false;
    return;
  }
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = call_.get();
  if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, call_.get(), &ev) != 0) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, call_.get(), &ev);
  }
  callWatched_ = true;
  callEvents_ = want;
}

void PhoneLine::WriteCall() {
  while (!out_.empty() && !gone_) {
    uint8_t buf[1024];
    size_t n = out_.Peek(buf, sizeof buf);
    ssize_t w = send(call_.get(), buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      out_.Drop(static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) gone_ = true;
    break;
  }
  WatchCall();
}

size_t PhoneLine::Write(const uint8_t* buf, size_t n) {
  size_t k;
  if (telnet_) {
    std::string wire;
    // Escaping FFh can make the wire form longer than the input, so the encoder is given the room
    // left in out_.
    k = TelnetCall::ToFarEnd(buf, n, out_.room(), &wire);
    out_.Push(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  } else {
    k = out_.Push(buf, n);
  }
  if (InCall()) WriteCall();
  return k;
}

}  // namespace plat::line
