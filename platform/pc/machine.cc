/*
 * Owns the emulated controllers and UARTs and ties them to the port bus and the clock. The first
 * port or vector access runs EnsureMachine; a port without a device then reaches ClaimPort, which
 * opens the configured line and passes it to InstallUart. From then on the clock's hook calls
 * ServiceMachine, which lets the UARTs move bytes and set their request lines before pending
 * handlers run.
 */
#include "platform/pc/machine.h"

#include <sys/eventfd.h>

#include <array>
#include <map>

#include "platform/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart_regs.h"
#include "platform/process.h"

namespace plat::pc {
namespace detail {
void ResetCpu();
}

namespace {

struct ComPort {
  uint16_t base;
  uint8_t irq;
};
constexpr std::array<ComPort, 4> kComPorts = {
    {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

// Port window of one controller on the bus.
class PicWindow final : public IoDevice {
 public:
  PicWindow(PicPair* pic, uint16_t first) : pic_(pic), first_(first) {}
  uint8_t In(uint16_t offset) override {
    return pic_->In(static_cast<uint16_t>(first_ + offset));
  }
  void Out(uint16_t offset, uint8_t value) override {
    pic_->Out(static_cast<uint16_t>(first_ + offset), value);
  }

 private:
  PicPair* pic_;
  uint16_t first_;
};

// Keeps a wait short while the serial side is moving: when an interrupt
// ran since the last wait (the program may have room or data now) or a
// UART could take bytes its Line holds.  Its descriptor is then one that is
// always readable, so Idle returns at once, as a DOS program's polling loop
// would see the interrupt's work at once.
class DataWaiting final : public plat::WaitSource {
 public:
  explicit DataWaiting(const std::map<uint16_t, std::unique_ptr<Uart>>* uarts)
      : uarts_(uarts), ready_(eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  int Fd() const override {
    if (interrupted_) return ready_;
    for (const auto& [base, u] : *uarts_) {
      if (u->WantsData()) return ready_;
    }
    return -1;
  }
  void Poll() override { interrupted_ = false; }
  void Interrupted() { interrupted_ = true; }

 private:
  const std::map<uint16_t, std::unique_ptr<Uart>>* uarts_;
  // Created with a count of 1 that is never read, so the descriptor stays readable.
  int ready_;
  bool interrupted_ = false;
};

// Everything the machine owns.  Never destroyed: the exit chain closes the
// ports through it as the program ends.
struct Machine {
  PicPair pic;
  PicWindow master{&pic, kPicMasterCmd};
  PicWindow slave{&pic, kPicSlaveCmd};
  std::map<uint16_t, std::unique_ptr<Uart>> uarts;  // by base address
  DataWaiting dataWaiting{&uarts};
  std::array<bool, 4> touched{};
  std::array<std::string, 4> problem;
  bool servicing = false;
};

Machine& M() {
  static Machine* m = new Machine;
  return *m;
}

void InterruptHook() { ServiceMachine(); }

std::string ComEnv(int com, const char* suffix) {
  std::string name = "RB_COM" + std::to_string(com) + suffix;
  return plat::GetEnv(name.c_str());
}

}  // namespace

namespace detail {

void EnsureMachine() {
  static bool done = false;
  if (done) return;
  done = true;
  Machine& m = M();
  MapPorts(kPicMasterCmd, 2, &m.master);
  MapPorts(kPicSlaveCmd, 2, &m.slave);
  plat::SetInterruptHook(&InterruptHook);
  plat::AddWaitSource(&m.dataWaiting);
}

bool ClaimPort(uint16_t port) {
  Machine& m = M();
  for (int i = 0; i < 4; ++i) {
    const ComPort& c = kComPorts[i];
    if (port < c.base || port - c.base >= uart::kPortCount) continue;
    // One attempt per port: the mark is set before opening, so a line that fails is not retried on
    // each access, and the port keeps floating until ResetMachine or InstallUart.
    if (m.touched[i]) return false;
    m.touched[i] = true;
    std::string setting = ComEnv(i + 1, "");
    // For port 2F8h, i is 1: the setting read is RB_COM2 and the fallback is tty:/dev/ttyS1, since
    // device names count from 0.
    if (setting.empty()) setting = "tty:/dev/ttyS" + std::to_string(i);
    UartType type = UartType::k16550A;
    std::string typeName = ComEnv(i + 1, "_UART");
    if (!typeName.empty() && !ParseUartType(typeName, &type)) {
      m.problem[i] = "unknown UART type " + typeName;
      return false;
    }
    std::string error;
    auto line = plat::line::OpenLine(setting, &error);
    if (!line) {
      m.problem[i] = setting + ": " + error;
      return false;
    }
    InstallUart(c.base, c.irq, type, std::move(line));
    return true;
  }
  return false;
}

void DefaultHandler(uint8_t vector) {
  constexpr uint8_t kEoi = 0x20;
  // A slave interrupt is in service on both chips, so vector 73h needs an end-of-interrupt at
  // each, while 0Ch needs only the master's.
  if (vector >= kSlaveVectorBase && vector < kSlaveVectorBase + 8) {
    M().pic.Out(kPicSlaveCmd, kEoi);
  }
  M().pic.Out(kPicMasterCmd, kEoi);
}

}  // namespace detail

PicPair& Pic() { return M().pic; }

void ServiceMachine() {
  Machine& m = M();
  // A line polled by Service may call the clock, whose hook leads back here; the flag stops that
  // recursion.
  if (m.servicing) return;
  m.servicing = true;
  for (auto& [base, u] : m.uarts) u->Service();
  m.servicing = false;
  // Runs after the flag is cleared, so a handler that reaches the hook can still service the
  // UARTs; DeliverPending itself refuses to nest.
  if (DeliverPending() > 0) m.dataWaiting.Interrupted();
}

Uart* InstallUart(uint16_t base, uint8_t irq, UartType type,
                  std::unique_ptr<plat::line::Line> line) {
  detail::EnsureMachine();
  Machine& m = M();
  // The old UART must be unmapped and destroyed first, or the bus would keep a pointer to it once
  // the map entry is replaced.
  RemoveUart(base);
  for (int i = 0; i < 4; ++i) {
    // Marks the port as used so that, after RemoveUart, an access does not open the environment's
    // line.
    if (kComPorts[i].base == base) m.touched[i] = true;
  }
  auto u = std::make_unique<Uart>(type, irq, &m.pic, std::move(line));
  Uart* raw = u.get();
  MapPorts(base, uart::kPortCount, raw);
  m.uarts[base] = std::move(u);
  return raw;
}

void RemoveUart(uint16_t base) {
  Machine& m = M();
  auto it = m.uarts.find(base);
  if (it == m.uarts.end()) return;
  UnmapPorts(it->second.get());
  m.uarts.erase(it);
}

std::string ComProblem(int com) {
  if (com < 1 || com > 4) return {};
  return M().problem[com - 1];
}

void ResetMachine() {
  detail::EnsureMachine();
  Machine& m = M();
  while (!m.uarts.empty()) RemoveUart(m.uarts.begin()->first);
  m.touched = {};
  m.problem = {};
  // Assigned in place, after the UARTs are gone: the port windows keep their pointer to pic, and
  // UART destructors lower their request lines on the old state, not the fresh one.
  m.pic = PicPair();
  detail::ResetCpu();
}

bool ParseUartType(const std::string& name, UartType* type) {
  if (name == "8250B" || name == "8250") {
    *type = UartType::k8250B;
  } else if (name == "16450" || name == "8250A") {
    *type = UartType::k16450;
  } else if (name == "16550") {
    *type = UartType::k16550;
  } else if (name == "16550A") {
    *type = UartType::k16550A;
  } else {
    return false;
  }
  return true;
}

}  // namespace plat::pc
