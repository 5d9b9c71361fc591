// A host serial device behind an emulated UART (setting "tty:DEVICE").
//
// The UART's divisor gives the speed and its LCR the framing (termios);
// DTR and RTS drive the device's modem lines and CTS, DSR, RI and DCD are
// read back (TIOCMGET).  A break from the far end is seen through PARMRK
// marking.  On a pseudo-terminal, which has no modem lines, CTS, DSR and DCD
// read as present.
#pragma once
#include <memory>
#include <string>

#include "platform/line/line.h"

namespace plat::line {

std::unique_ptr<Line> OpenTtyLine(const std::string& device, std::string* error);

}  // namespace plat::line
