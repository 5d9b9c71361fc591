// The far end of a telephone call in tests: a plain loopback TCP socket,
// non-blocking, polled between the driver's waits.  A dialled modem answers
// by sending the answer signal as the first byte of the call, a NUL (a
// telnet call's is IAC NOP); until then the dialling modem hears it ring.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace rbtest {

// A listening socket on 127.0.0.1 at a free port.
inline int ListenLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port nobody listens on (bound and closed again).
inline uint16_t FreePort() {
  uint16_t port = 0;
  close(ListenLoopback(&port));
  return port;
}

inline int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

inline std::string ReadSome(int fd) {
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

inline int64_t NowMsForTest() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline void Send(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

inline const std::string kAnswerSignal(1, '\0');
inline const std::string kTelnetAnswerSignal = "\xFF\xF1";

// A far modem on a listening socket, polled by the clock's waits: it takes
// the call that comes in and then lets it ring, answers it at once, or (a
// modem busy with another call) hangs up on it.
class FarModem final : public plat::WaitSource {
 public:
  enum Does { kRings, kAnswers, kIsBusy };
  FarModem(int listenFd, Does does) : listen_(listenFd), does_(does) { plat::AddWaitSource(this); }
  ~FarModem() override { plat::RemoveWaitSource(this); }
  int Fd() const override { return call < 0 ? listen_ : -1; }
  void Poll() override {
    if (call >= 0) return;
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    if (does_ == kIsBusy) {
      close(fd);
      return;
    }
    call = fd;
    if (does_ == kAnswers) Send(call, kAnswerSignal);
  }
  int call = -1;  // the call taken, owned by the test once it has it

 private:
  int listen_;
  Does does_;
};

}  // namespace rbtest
