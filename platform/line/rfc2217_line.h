// A network serial port behind an emulated UART (setting
// "rfc2217:HOST:PORT"): the client side of the Telnet Com Port Control
// Option.  Speed and framing, DTR and RTS and flow control go to the server;
// its NOTIFY-MODEMSTATE gives CTS, DSR, RI and DCD.  Data bytes FFh are
// doubled on the wire as Telnet requires.
#pragma once
#include <memory>
#include <string>

#include "platform/line/line.h"

namespace plat::line {

// address is "HOST:PORT".
std::unique_ptr<Line> OpenRfc2217Line(const std::string& address,
                                      std::string* error);

}  // namespace plat::line
