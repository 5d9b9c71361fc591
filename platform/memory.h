// The program's free memory, as a DOS program sees it.
//
// A DOS door lives in what is left of 640 KB; the engine's page cache and a
// few work buffers are sized against that, and RBDOOR's rule "leave free
// memory minus 25,000 bytes" only means something against a bounded pool.
// This host has no such limit, so the platform keeps a budget instead:
//
//   * The budget is read once, on first use, from the environment variable
//     RB_MEMORY (a decimal byte count, e.g. RB_MEMORY=400000); unset, empty or
//     unreadable means kDefaultMemoryBudget, a door's typical free memory.
//     SetMemoryBudget() overrides it (tests, benchmarks).
//   * MemAlloc takes blocks out of the budget and MemFree returns them; only
//     memory obtained here is counted.  MemAvail() is what is left (the
//     language's MemAvail), MaxAvail() the largest block that can be had.
//
// Single-threaded, like the programs that use it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

inline constexpr uint64_t kDefaultMemoryBudget = 400000;

// Bytes still free in the budget.
uint64_t MemAvail();
// Largest block MemAlloc can give now (the whole remainder: no fragmentation).
uint64_t MaxAvail();
// A block of size bytes, or nullptr when the budget (or the host) cannot give
// it.  The caller owns the block and returns it with MemFree(p, size).
void* MemAlloc(size_t size);
void MemFree(void* p, size_t size);

// Sets the budget to total bytes (blocks already taken stay counted).
void SetMemoryBudget(uint64_t total);
uint64_t MemoryBudget();

}  // namespace plat
