// The PC/AT's two 8259 interrupt controllers.
//
// Master at ports 20h/21h (IRQ 0-7, vectors 08h-0Fh), slave at A0h/A1h
// (IRQ 8-15, vectors 70h-77h) cascaded on the master's IRQ 2.  The model
// keeps what a DOS program touches: the mask register (read and write at
// 21h/A1h), the in-service register with non-specific (20h) and specific
// (60h + level) end-of-interrupt at 20h/A0h, and OCW3 register reads
// (0Ah: IRR, 0Bh: ISR).  The BIOS's initialisation (ICW1-4) is taken as done;
// an ICW1 at a command port is ignored.  Request lines are level-sensitive:
// a line that stays high after end-of-interrupt requests again.
#pragma once
#include <cstdint>

namespace plat::pc {

class PicPair {
 public:
  PicPair();
  // One device's request output on irq 0..15 went high or low.  Devices
  // sharing a line (COM1 and COM3) are ORed: the line is high while any of
  // them holds it high.  Each device reports only its own transitions.
  void SetIrqLine(uint8_t irq, bool high);
  // The vector of the highest-priority unmasked request that is not below an
  // in-service level, with its in-service bit set; -1 when none.
  int Acknowledge();
  bool Pending() const;

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  uint8_t Mask(int chip) const { return chip_[chip].imr; }

 private:
  struct Chip {
    uint8_t irr = 0;   // request lines
    uint8_t imr = 0;   // masked lines
    uint8_t isr = 0;   // in service
    bool readIsr = false;
  };
  static int Highest(uint8_t bits);
  bool SlaveRequest() const;
  int PendingLevel(int chip) const;
  void Eoi(int chip, uint8_t value);
  Chip chip_[2];
  uint8_t holders_[16] = {};  // devices holding each line high
};

inline constexpr uint16_t kPicMasterCmd = 0x20;
inline constexpr uint16_t kPicMasterData = 0x21;
inline constexpr uint16_t kPicSlaveCmd = 0xA0;
inline constexpr uint16_t kPicSlaveData = 0xA1;
inline constexpr uint8_t kMasterVectorBase = 0x08;
inline constexpr uint8_t kSlaveVectorBase = 0x70;
inline constexpr uint8_t kCascadeIrq = 2;

}  // namespace plat::pc
