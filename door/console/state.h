// The console's one process-wide state, shared by the console's own files
// (door/console/*.cc) and by nothing else.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "door/console/console.h"
#include "door/console/ansi.h"

namespace door {

struct ConsoleState {
  DoorComRec settings;
  std::unique_ptr<ConsoleLine> line;  // set between OpenCom and CloseCom, normal mode only
  LocalAnsi ansi;
  uint32_t inactivityTicks = 0;       // 0 = no limit
  std::function<void()> onInactive;
  PortLineFactory portFactory;        // tests; empty = MakePortLine
};

ConsoleState& Console();

// The line to the caller when one is open and the run is not local.
inline ConsoleLine* RemoteLine() {
  return LocalMode ? nullptr : Console().line.get();
}

// Feeds one byte to the local screen through the ANSI interpreter.
void LocalOut(uint8_t ch);

}  // namespace door
