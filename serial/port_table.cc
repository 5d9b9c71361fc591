// The open-port table, the four interrupt entries and the exit procedure.
#include <array>

#include "serial/port_internal.h"
#include "platform/process.h"

namespace serial {

namespace detail {
namespace {

// Keeps the open ports in two tables: the exit procedure walks one to close whatever is left, and
// the interrupt entries use the other to find the port they serve. TakeSlots claims a place in
// both and stores the one-based numbers in the port, IsrEntry turns the interrupt number into the
// matching handler, and FreeSlots gives both places back. A stored number of 0 means no place is
// held.
std::array<UartPort*, kSlots> portTable{};  // by tableSlot - 1
std::array<UartPort*, kSlots> isrPorts{};   // by isrSlot - 1

template <int N>
void IsrEntryN() {
  // An interrupt that arrives while its slot is empty is ignored.
  if (UartPort* p = isrPorts[N]) ServicePort(p);
}

constexpr std::array<plat::pc::InterruptHandler, kSlots> kEntries = {
    &IsrEntryN<0>, &IsrEntryN<1>, &IsrEntryN<2>, &IsrEntryN<3>};

// Closes every port still open; runs from the exit chain.
void CloseAllPorts() {
  for (UartPort*& slot : portTable) {
    if (UartPort* p = slot) p->closeProc(p);
  }
}

}  // namespace

ComStatus Report(UartPort* p, uint16_t code) {
  if (code >= kComFirstReported && p && p->errorProc) p->errorProc(p, code);
  return code;
}

bool TakeSlots(UartPort* p) {
  int table = -1, isr = -1;
  // Counting down leaves the lowest free index: with 0 and 2 taken, the result is 1.
  for (int i = kSlots - 1; i >= 0; --i) {
    if (!portTable[i]) table = i;
    if (!isrPorts[i]) isr = i;
  }
  // Both places are found before either table is written, so a refusal changes nothing.
  if (table < 0 || isr < 0) return false;
  portTable[table] = p;
  isrPorts[isr] = p;
  p->tableSlot = static_cast<uint8_t>(table + 1);
  p->isrSlot = static_cast<uint8_t>(isr + 1);
  return true;
}

void FreeSlots(UartPort* p) {
  // The range check lets a port that holds no slots, or was already freed, pass through
  // harmlessly.
  if (p->tableSlot >= 1 && p->tableSlot <= kSlots) portTable[p->tableSlot - 1] = nullptr;
  if (p->isrSlot >= 1 && p->isrSlot <= kSlots) isrPorts[p->isrSlot - 1] = nullptr;
  p->tableSlot = p->isrSlot = 0;
}

plat::pc::InterruptHandler IsrEntry(int isrSlot) { return kEntries[isrSlot - 1]; }

void InstallExitProc() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  plat::AddExitProc(&CloseAllPorts);
}

}  // namespace detail
}  // namespace serial
