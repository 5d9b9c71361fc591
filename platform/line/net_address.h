// HOST:PORT parsing and non-blocking TCP sockets for the line backends.
#pragma once
#include <cstdint>
#include <string>

namespace plat::line {

// Splits "HOST:PORT" (the last colon separates; "[v6]:port" accepted).
bool SplitHostPort(const std::string& s, std::string* host, uint16_t* port);

// A listening socket on host:port (non-blocking); -1 with *error set.
int ListenTcp(const std::string& address, std::string* error);
// Starts a non-blocking connect; -1 with *error set when it failed at once.
int StartConnect(const std::string& address, std::string* error);
// 1 connected, 0 still connecting, -1 failed (errno says why).
int ConnectDone(int fd);
// Accepts one pending connection (non-blocking), or -1.
int AcceptTcp(int listenFd);
// The port a socket is bound to (tests listen on port 0).
uint16_t LocalPort(int fd);
// The far end of a connected socket as HOST:PORT ("[v6]:port"), or "".
std::string PeerAddress(int fd);

}  // namespace plat::line
