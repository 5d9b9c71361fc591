/*
 * Decides which hardware interrupt the CPU takes next. SetIrqLine records the request lines,
 * PendingLevel weighs them against the masks and the levels in service, and Acknowledge marks the
 * winner in service and gives its vector. That level and lower-priority ones on the same chip then
 * wait until a command-port write reaches Eoi.
 */
#include "platform/pc/pic8259.h"

namespace plat::pc {
namespace {

constexpr uint8_t kEoiNonSpecific = 0x20;
constexpr uint8_t kEoiSpecific = 0x60;   // + level
constexpr uint8_t kIcw1 = 0x10;          // command-port bit 4: initialisation
constexpr uint8_t kOcw3 = 0x08;          // bits 4-3 = 01: OCW3
constexpr uint8_t kOcw3ReadMask = 0x03;  // RR and RIS
constexpr uint8_t kOcw3ReadIrr = 0x02, kOcw3ReadIsr = 0x03;

}  // namespace

PicPair::PicPair() {
  // As the BIOS leaves it: everything masked but the timer, the keyboard
  // and the cascade.
  chip_[0].imr = 0xB8;
  chip_[1].imr = 0xFF;
}

// Level 0 has the highest priority, so the lowest set bit wins: 18h gives 3.
int PicPair::Highest(uint8_t bits) {
  for (int i = 0; i < 8; ++i) {
    if (bits & (1u << i)) return i;
  }
  return -1;
}

// The level chip c would raise now: the highest-priority unmasked request
// above every level in service; -1 when none.
int PicPair::PendingLevel(int c) const {
  const Chip& ch = chip_[c];
  uint8_t req = static_cast<uint8_t>(ch.irr & ~ch.imr);
  if (c == 0 && SlaveRequest() && !(ch.imr & (1u << kCascadeIrq))) {
    req |= 1u << kCascadeIrq;
  }
  int level = Highest(req);
  if (level < 0) return -1;
  int inService = Highest(ch.isr);
  // With level 4 in service (isr 10h), a request on 3 passes, while 4 and 5 wait.
  if (inService >= 0 && inService <= level) return -1;
  return level;
}

// Cannot recurse further, because PendingLevel asks for the slave only when c is 0.
bool PicPair::SlaveRequest() const { return PendingLevel(1) >= 0; }

bool PicPair::Pending() const { return PendingLevel(0) >= 0; }

int PicPair::Acknowledge() {
  int level = PendingLevel(0);
  if (level < 0) return -1;
  chip_[0].isr |= static_cast<uint8_t>(1u << level);
  if (level == kCascadeIrq && SlaveRequest()) {
    // IRQ 11 sets bit 2 in the master and bit 3 in the slave and returns 73h; both bits need their
    // own end-of-interrupt.
    int slaveLevel = PendingLevel(1);
    chip_[1].isr |= static_cast<uint8_t>(1u << slaveLevel);
    return kSlaveVectorBase + slaveLevel;
  }
  return kMasterVectorBase + level;
}

void PicPair::SetIrqLine(uint8_t irq, bool high) {
  if (irq > 15) return;
  Chip& ch = chip_[irq / 8];
  uint8_t bit = static_cast<uint8_t>(1u << (irq % 8));
  if (high) {
    // With COM1 and COM3 both high the count is 2; when one drops it is 1 and the irr bit stays
    // set.
    ++holders_[irq];
  } else if (holders_[irq] > 0) {
    --holders_[irq];
  }
  if (holders_[irq] > 0) {
    ch.irr |= bit;
  } else {
    ch.irr &= static_cast<uint8_t>(~bit);
  }
}

void PicPair::Eoi(int c, uint8_t value) {
  Chip& ch = chip_[c];
  // 20h ends the highest-priority level in service; 64h ends level 4 whatever else is in service.
  if (value == kEoiNonSpecific) {
    int level = Highest(ch.isr);
    if (level >= 0) ch.isr &= static_cast<uint8_t>(~(1u << level));
  } else if ((value & 0xF8) == kEoiSpecific) {
    ch.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
}

uint8_t PicPair::In(uint16_t port) {
  int c = (port == kPicSlaveCmd || port == kPicSlaveData) ? 1 : 0;
  if (port == kPicMasterData || port == kPicSlaveData) return chip_[c].imr;
  return chip_[c].readIsr ? chip_[c].isr : chip_[c].irr;
}

void PicPair::Out(uint16_t port, uint8_t value) {
  int c = (port == kPicSlaveCmd || port == kPicSlaveData) ? 1 : 0;
  Chip& ch = chip_[c];
  if (port == kPicMasterData || port == kPicSlaveData) {
    ch.imr = value;
    return;
  }
  if (value & kIcw1) return;  // re-initialisation: the BIOS set-up stays
  if ((value & 0x18) == kOcw3) {
    uint8_t rd = value & kOcw3ReadMask;
    if (rd == kOcw3ReadIrr) ch.readIsr = false;
    if (rd == kOcw3ReadIsr) ch.readIsr = true;
    return;
  }
  Eoi(c, value);
}

}  // namespace plat::pc
