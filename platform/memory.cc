/*
 * Hands out heap blocks against one process-wide byte budget, held in a static record that
 * allocation, release and queries share.
 */
#include "platform/memory.h"

#include <cstdlib>
#include <new>
#include <string>

namespace plat {
namespace {

struct Budget {
  uint64_t total = 0;
  uint64_t used = 0;
  bool loaded = false;
};

Budget& TheBudget() {
  static Budget b;
  if (!b.loaded) {
    b.loaded = true;
    b.total = kDefaultMemoryBudget;
    if (const char* env = std::getenv("RB_MEMORY"); env != nullptr && *env != '\0') {
      char* end = nullptr;
      unsigned long long v = std::strtoull(env, &end, 10);
      // The number must run to the end of the string: "400000x" stops at the x and keeps the
      // default.
      if (end != nullptr && *end == '\0') b.total = v;
    }
  }
  return b;
}

}  // namespace

uint64_t MemAvail() {
  const Budget& b = TheBudget();
  // After SetMemoryBudget lowers total below used, plain subtraction would wrap to a huge value.
  return b.used >= b.total ? 0 : b.total - b.used;
}

uint64_t MaxAvail() { return MemAvail(); }

void* MemAlloc(size_t size) {
  Budget& b = TheBudget();
  if (size == 0 || size > MemAvail()) return nullptr;
  void* p = ::operator new(size, std::nothrow);
  if (p != nullptr) b.used += size;
  return p;
}

void MemFree(void* p, size_t size) {
  if (p == nullptr) return;
  Budget& b = TheBudget();
  ::operator delete(p);
  b.used = size > b.used ? 0 : b.used - size;
}

// TheBudget() loads the environment first, so a later first use cannot undo this value.
void SetMemoryBudget(uint64_t total) { TheBudget().total = total; }

uint64_t MemoryBudget() { return TheBudget().total; }

}  // namespace plat
