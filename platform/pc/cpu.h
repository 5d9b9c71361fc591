// The CPU's side of interrupts: the interrupt flag (CLI/STI), the interrupt
// vector table (DOS get and set vector) and the delivery of a pending
// hardware interrupt.
//
// One thread runs everything.  An interrupt requested by a device stays
// pending in the 8259s until the next platform call (a port access, a tick
// read, a delay, an idle wait); DeliverPending() then runs the handler of its
// vector with the interrupt flag cleared, as the CPU does, and restores the
// flag afterwards (IRET).  Handlers never nest: while one runs the flag is
// clear, so nothing else is delivered until it returns.
#pragma once
#include <cstdint>

namespace plat::pc {

using InterruptHandler = void (*)();

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
bool InterruptsEnabled();

// Saves the flag and clears it; the destructor puts the saved flag back
// (PUSHF / CLI ... POPF).
class InterruptsOff {
 public:
  InterruptsOff();
  ~InterruptsOff();
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_;
};

// The vector table.  An empty entry (nullptr) stands for the BIOS's default
// handler, which only acknowledges the interrupt at the controllers.
InterruptHandler GetVector(uint8_t vector);
void SetVector(uint8_t vector, InterruptHandler handler);

// Runs the handlers of pending, unmasked interrupts while the flag is set;
// returns how many ran.
int DeliverPending();

}  // namespace plat::pc
