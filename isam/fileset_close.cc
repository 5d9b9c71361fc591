// CloseFileSet and CloseAllFileSets.
#include <algorithm>
#include <vector>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/headers.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/keys_internal.h"
#include "isam/page_cache.h"
#include "platform/process.h"

namespace isam {
namespace {

constexpr uint8_t kMarkClean = 0;
constexpr uint8_t kMarkFailed = 1;

// Cached pages and headers are written at close unless they were written
// already: after each operation (journaled) or at unlock (shared on a
// network).
bool WritesAtClose(const FileSetRec& fs) {
  return !fs.readOnly && !fs.journaled && !(fs.net != nullptr && Engine().networkOn);
}

}  // namespace

Status CloseFileSet(FileSet& handle) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    if (!IsOpenFileSet(handle)) return void(Fail(err::kNotOpen));
    FileSetRec& fs = *handle;
    // A unit still open is taken back (a unit that cannot be has closed the
    // set to writes, so the close below writes nothing of it).
    if (fs.unit) {
      if (MultiUser* mu = Engine().multiUser) mu->TakeBackUnit(fs);
      Begin();
    }

    // The files must still be reachable; a critical error leaves the set open
    // so that the close can be tried again.
    bool failed = false;
    if (!IoGetAttr(fs.data.name) || (fs.keyCount > 0 && !IoGetAttr(fs.index.name))) {
      if (EngineError == err::kCritical) return;
      failed = true;
    }
    if (WritesAtClose(fs)) {
      if (!cache::Flush(fs) || !FillDeferredRows(fs)) failed = true;
      cache::Drop(fs);
      if (!WriteDirtyKeyHeaders(fs)) failed = true;
    } else {
      cache::Drop(fs);
    }
    if (!IoClose(fs.index)) failed = true;
    if (WritesAtClose(fs)) {
      uint8_t mark = 0;
      const bool read = IoReadAt(fs.data, kDhModified, &mark, 1);
      if (!read) failed = true;
      if (!read || mark != 0 || failed)
        if (!WriteDataHeader(fs, failed ? kMarkFailed : kMarkClean)) failed = true;
    }
    if (!IoClose(fs.data)) failed = true;
    if (fs.dialog.IsOpen()) {
      if (!IoClose(fs.dialog)) failed = true;
      if (!Engine().networkOn && !IoDelete(fs.dialog.name)) failed = true;
    }
    auto& open = Engine().open;
    open.erase(std::remove(open.begin(), open.end(), handle), open.end());
    delete handle;
    handle = nullptr;
    if (failed) {
      Fail(err::kCloseFailed);
    } else {
      EngineOK = true;
      EngineError = 0;
    }
  });
}

Status CloseAllFileSets() {
  return RunOperation([&] {
    uint16_t first = 0;
    const std::vector<FileSetRec*> sets = Engine().open;
    for (FileSetRec* fs : sets) {
      FileSet h = fs;
      MultiUser* mu = Engine().multiUser;
      const Status closed =
          fs->net != nullptr && mu != nullptr ? mu->CloseShared(h) : CloseFileSet(h);
      if (!closed.Ok() && first == 0) first = closed.Error();
    }
    EngineOK = first == 0;
    EngineError = first;
  });
}

}  // namespace isam
