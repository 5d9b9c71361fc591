/*
 * Routes byte reads and writes to the device whose range covers the port. When the search finds
 * none, detail::ClaimPort gets a chance to create a COM port there, and the search is repeated.
 */
#include "platform/pc/io_bus.h"

#include <vector>

#include "platform/pc/cpu.h"
#include "platform/pc/machine_internal.h"

namespace plat::pc {
namespace {

struct Range {
  uint16_t first;
  uint16_t count;
  IoDevice* dev;
};

// Searched from the back, so later claims shadow earlier ones.
std::vector<Range>& Ranges() {
  static std::vector<Range> ranges;
  return ranges;
}

const Range* Find(uint16_t port) {
  const auto& ranges = Ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    // Compared before subtracting, so the difference is never negative; 3F8h with count 8 covers
    // 3F8h to 3FFh.
    if (port >= it->first && port - it->first < it->count) return &*it;
  }
  return nullptr;
}

const Range* FindOrClaim(uint16_t port) {
  detail::EnsureMachine();
  const Range* r = Find(port);
  if (!r && detail::ClaimPort(port)) r = Find(port);
  return r;
}

}  // namespace

uint8_t PortIn(uint16_t port) {
  DeliverPending();
  // Looked up after delivery, because a handler that maps or unmaps ports could leave r pointing
  // into moved storage.
  const Range* r = FindOrClaim(port);
  return r ? r->dev->In(static_cast<uint16_t>(port - r->first)) : kFloatingBus;
}

void PortOut(uint16_t port, uint8_t value) {
  DeliverPending();
  const Range* r = FindOrClaim(port);
  if (r) r->dev->Out(static_cast<uint16_t>(port - r->first), value);
}

void MapPorts(uint16_t first, uint16_t count, IoDevice* dev) {
  Ranges().push_back(Range{first, count, dev});
}

void UnmapPorts(IoDevice* dev) {
  auto& ranges = Ranges();
  std::erase_if(ranges, [dev](const Range& r) { return r.dev == dev; });
}

}  // namespace plat::pc
