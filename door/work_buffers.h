// The run's two work buffers: the user-record buffer of the BBS user
// database update and the message buffer the sysop's mail is composed in.
// Both come from the memory budget (plat::MemAlloc) at the start of a run
// and go back to it when their owner lets them go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "door/bbs/mail.h"
#include "platform/memory.h"

namespace door {

inline constexpr std::size_t kUserBufferSize = 4273;
inline constexpr std::size_t kMessageBufferSize = kMessageBytes;  // door/bbs/mail.h

// A block of N bytes from the memory budget, given back when its owner lets
// it go.
template <std::size_t N>
struct BudgetFree {
  void operator()(uint8_t* p) const { plat::MemFree(p, N); }
};
template <std::size_t N>
using BudgetBlock = std::unique_ptr<uint8_t, BudgetFree<N>>;

// The two work buffers of the run (door/run.h); taken by RunDoor, freed by
// Shutdown; a run that ends otherwise leaves them to the host.
struct WorkBuffers {
  BudgetBlock<kUserBufferSize> user;        // kUserBufferSize bytes
  BudgetBlock<kMessageBufferSize> message;  // kMessageBufferSize bytes
};
// Both blocks from the budget; false when either could not be had.
bool TakeWorkBuffers(WorkBuffers& b);
// Both back to the budget (nothing for a block not held).
void FreeWorkBuffers(WorkBuffers& b);

}  // namespace door
