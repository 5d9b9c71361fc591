// The PC's I/O-port bus: byte IN and OUT to 16-bit port addresses.
//
// Devices (the UARTs, the interrupt controllers) claim port ranges.  A port
// that no device claims reads FFh, as an empty ISA slot floats high, and
// ignores writes.  Every access first delivers any pending interrupt
// (platform/pc/cpu.h), as the CPU takes an interrupt between instructions.
#pragma once
#include <cstdint>

namespace plat::pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // offset counts from the first port of the claimed range
  virtual uint8_t In(uint16_t offset) = 0;
  virtual void Out(uint16_t offset, uint8_t value) = 0;
};

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// Claims ports first .. first + count - 1 for dev (not owned).  A later claim
// of the same ports replaces an earlier one.
void MapPorts(uint16_t first, uint16_t count, IoDevice* dev);
void UnmapPorts(IoDevice* dev);

// Value read from a port nobody answers.
inline constexpr uint8_t kFloatingBus = 0xFF;

}  // namespace plat::pc
