// Engine start-up, the page cache pool and write-through.
#include "isam/engine.h"
#include "isam/fileset.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/page_cache.h"
#include "platform/process.h"

namespace isam {
namespace {

bool gExitProcInstalled = false;

// At program end: release every lock, close every file set, give back the
// critical-error vector.
void EngineExitProc() {
  if (MultiUser* mu = Engine().multiUser) mu->UnlockAll();
  (void)CloseAllFileSets();  // nobody is left to tell
  RestoreCriticalHandler();
}

}  // namespace

void EngineStart() {
  Begin();
  EngineState& e = Engine();
  // File sets still open from an earlier start stay registered, so that
  // CloseAllFileSets and the exit procedure still reach them.
  e.started = true;
  e.writeThrough = false;
  e.networkOn = false;
  InstallCriticalHandler();
  if (!gExitProcInstalled) {
    plat::AddExitProc(EngineExitProc);
    gExitProcInstalled = true;
  }
}

Status ReservePageCache(int32_t reserve, uint32_t* buffers) {
  return RunOperation([&] {
    const uint32_t n = cache::Reserve(reserve);
    if (buffers != nullptr) *buffers = n;
  });
}

void ReleasePageCache() {
  Begin();
  cache::Release();
}

uint32_t PageBufferBytes() { return cache::BufferBytes(); }

void SetWriteThrough(bool on) {
  Begin();
  Engine().writeThrough = on;
}

}  // namespace isam
