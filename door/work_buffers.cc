/*
 * Fills and empties the run's buffer pair through its owning pointers.
 */
#include "door/work_buffers.h"

namespace door {

bool TakeWorkBuffers(WorkBuffers& b) {
  b.user.reset(static_cast<uint8_t*>(plat::MemAlloc(kUserBufferSize)));
  b.message.reset(static_cast<uint8_t*>(plat::MemAlloc(kMessageBufferSize)));
  // On false, b may still hold one block.
  return b.user && b.message;
}

void FreeWorkBuffers(WorkBuffers& b) { b = WorkBuffers{}; }

}  // namespace door
