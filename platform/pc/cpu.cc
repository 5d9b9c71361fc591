#include "platform/pc/cpu.h"

#include <array>

#include "platform/pc/machine.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/pic8259.h"

namespace plat::pc {
namespace {

bool interruptFlag = true;
bool delivering = false;
std::array<InterruptHandler, 256> vectors{};

// A request line that stays high with nothing behind the vector to clear it
// would be delivered forever; one delivery round stops after this many.
constexpr int kMaxDeliveriesPerCall = 64;

}  // namespace

void DisableInterrupts() { interruptFlag = false; }
void EnableInterrupts() { interruptFlag = true; }
bool InterruptsEnabled() { return interruptFlag; }

InterruptsOff::InterruptsOff() : was_(interruptFlag) { interruptFlag = false; }
InterruptsOff::~InterruptsOff() { interruptFlag = was_; }

InterruptHandler GetVector(uint8_t vector) {
  detail::EnsureMachine();
  return vectors[vector];
}

void SetVector(uint8_t vector, InterruptHandler handler) {
  detail::EnsureMachine();
  vectors[vector] = handler;
}

int DeliverPending() {
  if (!interruptFlag || delivering) return 0;
  delivering = true;
  int n = 0;
  for (; n < kMaxDeliveriesPerCall && interruptFlag; ++n) {
    int vector = Pic().Acknowledge();
    if (vector < 0) break;
    InterruptHandler handler = vectors[static_cast<uint8_t>(vector)];
    interruptFlag = false;  // the CPU clears IF on entry
    if (handler) {
      handler();
    } else {
      detail::DefaultHandler(static_cast<uint8_t>(vector));
    }
    interruptFlag = true;  // IRET restores the flag that was set
  }
  delivering = false;
  return n;
}

namespace detail {
void ResetCpu() {
  interruptFlag = true;
  delivering = false;
  vectors.fill(nullptr);
}
}  // namespace detail

}  // namespace plat::pc
