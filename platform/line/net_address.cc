/*
 * Turns HOST:PORT text into non-blocking TCP sockets and reads ports and addresses back from them.
 * Listening and connecting both resolve the text, then walk the resolver's list until one address
 * is accepted. A connect is only begun here: the caller keeps asking ConnectDone until the answer
 * is no longer 0. Success shows in whether the returned FdOwner is open, since the error text may
 * be left over from an earlier address in the list.
 */
#include "platform/line/net_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace plat::line {
namespace {

constexpr int kBacklog = 4;

// On success the caller owns the list in *out and must pass it to freeaddrinfo; on failure there
// is nothing to free.
bool Resolve(const std::string& address, addrinfo** out, std::string* error,
             bool passive) {
  std::string host;
  uint16_t port = 0;
  if (!SplitHostPort(address, &host, &port)) {
    *error = "expected HOST:PORT, got " + address;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  std::string service = std::to_string(port);
  // An empty host becomes a null node: ":23" means every local interface when passive, but the
  // loopback address when connecting.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, out);
  if (rc != 0) {
    *error = gai_strerror(rc);
    return false;
  }
  return true;
}

// Without this, small writes such as single keystrokes could be held back until earlier data is
// acknowledged.
void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool SplitHostPort(const std::string& s, std::string* host, uint16_t* port) {
  size_t colon = s.rfind(':');
  if (colon == std::string::npos) return false;
  std::string h = s.substr(0, colon);
  // "[::1]:23" gives host "::1", the bare form getaddrinfo expects.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::string p = s.substr(colon + 1);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  // The end check refuses "23x" and the range check "70000"; the outputs stay untouched on
  // failure.
  if (ec != std::errc() || end != p.data() + p.size() || p.empty() || v > 65535) return false;
  *host = h;
  *port = static_cast<uint16_t>(v);
  return true;
}

FdOwner ListenTcp(const std::string& address, std::string* error) {
  addrinfo* ai = nullptr;
  if (!Resolve(address, &ai, error, true)) return {};
  FdOwner fd;
  for (addrinfo* a = ai; a; a = a->ai_next) {
    fd.Reset(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) continue;
    int one = 1;
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && listen(fd.get(), kBacklog) == 0) break;
    *error = strerror(errno);
    fd.Reset();
  }
  freeaddrinfo(ai);
  return fd;
}

FdOwner StartConnect(const std::string& address, std::string* error) {
  addrinfo* ai = nullptr;
  if (!Resolve(address, &ai, error, false)) return {};
  FdOwner fd;
  for (addrinfo* a = ai; a; a = a->ai_next) {
    fd.Reset(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) continue;
    // EINPROGRESS ends the walk, so an address that fails later is not followed by the next one.
    if (connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) break;
    *error = strerror(errno);
    fd.Reset();
  }
  freeaddrinfo(ai);
  if (fd.IsOpen()) NoDelay(fd.get());
  return fd;
}

int ConnectDone(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
  if (err != 0 && err != EINPROGRESS) {
    errno = err;  // reading SO_ERROR cleared it: the caller can still say why
    return -1;
  }
  sockaddr_storage peer{};
  socklen_t plen = sizeof peer;
  // SO_ERROR is 0 both while connecting and once connected; only a connected socket has a peer,
  // and ENOTCONN means still waiting.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0) return 1;
  return errno == ENOTCONN && err == 0 ? 0 : -1;
}

FdOwner AcceptTcp(int listenFd) {
  // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is asked
  // for again.
  FdOwner fd(accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (fd.IsOpen()) NoDelay(fd.get());
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

std::string PeerAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  char host[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    // The brackets keep the port separable, so SplitHostPort can read the result back.
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return {};
}

}  // namespace plat::line
