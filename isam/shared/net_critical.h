// The network's critical-error (INT 24h) handler.
//
// NetStart installs it for NetStation and NetConnection, chained in front of
// the engine's own handler (isam/io.h), and NetStop removes it.  It takes
// over "drive not ready" at once and any error whose extended-error class is
// 2 (temporary situation, such as a locked region): it sets the network flag
// (Flags().netCritical) and answers Fail, so the DOS call fails without
// asking anyone; the engine reports 10140, which the multi-user operations
// turn into their retryable 103xx numbers.  Anything else goes to the
// handler installed before it.
#pragma once
#include <cstdint>

namespace isam {

inline constexpr uint8_t kCritClassTemporary = 2;  // extended error class

void InstallNetCriticalHandler();  // idempotent
void RemoveNetCriticalHandler();   // puts back the vector found at install

}  // namespace isam
