/*
 * Both wrappers add to one shared counter, then forward to the next definition of their name.
 */
#include "bench/sync_count.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace rbbench {
namespace {

std::atomic<uint64_t> syncs{0};

using SyncFn = int (*)(int);

// The C library's own call of that name.
SyncFn Next(const char* name) {
  // RTLD_NEXT skips this object's own wrapper, which would otherwise call itself without end.
  return reinterpret_cast<SyncFn>(dlsym(RTLD_NEXT, name));
}

int Pass(SyncFn fn, int fd) {
  // Counted before the call, so a failed sync counts too.
  syncs.fetch_add(1, std::memory_order_relaxed);
  return fn(fd);
}

}  // namespace

uint64_t SyncCount() { return syncs.load(std::memory_order_relaxed); }

}  // namespace rbbench

extern "C" int fdatasync(int fd) {
  static const rbbench::SyncFn next = rbbench::Next("fdatasync");
  return rbbench::Pass(next, fd);
}

extern "C" int fsync(int fd) {
  // Looked up once, on the first call.
  static const rbbench::SyncFn next = rbbench::Next("fsync");
  return rbbench::Pass(next, fd);
}
