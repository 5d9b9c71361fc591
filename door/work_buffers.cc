#include "door/work_buffers.h"

namespace door {

WorkBuffers& TheWorkBuffers() {
  // Never destroyed: the blocks go back by FreeWorkBuffers only, never after
  // the memory budget itself is gone at the program's end.
  static WorkBuffers* const buffers = new WorkBuffers;
  return *buffers;
}

void FreeWorkBuffers() { TheWorkBuffers() = WorkBuffers{}; }

}  // namespace door
