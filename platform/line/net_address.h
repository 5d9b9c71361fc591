// HOST:PORT parsing and non-blocking TCP sockets for the line backends.
#pragma once
#include <cstdint>
#include <string>

#include "platform/line/fd_owner.h"

namespace plat::line {

// Splits "HOST:PORT" (the last colon separates; "[v6]:port" accepted).
bool SplitHostPort(const std::string& s, std::string* host, uint16_t* port);

// A listening socket on host:port (non-blocking); none with *error set.
FdOwner ListenTcp(const std::string& address, std::string* error);
// Starts a non-blocking connect; none with *error set when it failed at once.
FdOwner StartConnect(const std::string& address, std::string* error);
// 1 connected, 0 still connecting, -1 failed (errno says why).
int ConnectDone(int fd);
// Accepts one pending connection (non-blocking), or none.
FdOwner AcceptTcp(int listenFd);
// The port a socket is bound to (tests listen on port 0).
uint16_t LocalPort(int fd);
// The far end of a connected socket as HOST:PORT ("[v6]:port"), or "".
std::string PeerAddress(int fd);

}  // namespace plat::line
