// The console's line to the caller on the serial port and its Hayes modem.
//
// STAND-IN until the serial driver lands: no port can be opened yet, so a
// normal run goes on with no line (the console then works on the local
// screen only and reports no carrier).
#include "door/console.h"

namespace door {

std::unique_ptr<ConsoleLine> MakePortLine(const DOORCOMREC&) { return nullptr; }

}  // namespace door
