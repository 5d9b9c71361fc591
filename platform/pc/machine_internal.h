// Between the bus, the CPU and the machine: lazy set-up on first use.
#pragma once
#include <cstdint>

namespace plat::pc::detail {

// Maps the controllers and installs the clock's interrupt hook, once.
void EnsureMachine();
// A port nobody claims was touched: creates the COM port it belongs to, if
// any, on its first touch.  True when something was mapped.
bool ClaimPort(uint16_t port);
// The default handler of an empty vector: end-of-interrupt at the
// controllers.
void DefaultHandler(uint8_t vector);

}  // namespace plat::pc::detail
