// OpenFileSet.
#include <memory>
#include <new>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/headers.h"
#include "isam/inspect.h"
#include "isam/io.h"
#include "isam/names.h"

namespace isam {
namespace {

// Closes what a failed open opened, keeping the first error.
void Abandon(FileSetRec& fs) {
  // Deletes nothing, unlike the Abandon of a failed creation: these files existed before the open.
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  IoClose(fs.index);
  IoClose(fs.data);
  EngineOK = ok;
  EngineError = error;
}

// A key's offset is the sum of the page sizes before it, and each size is known only once that
// key's header has been read, so the keys go strictly in order: sizes 1184 and 812 put key 2 at
// 1184 and make a row of 1996 bytes.
bool ReadKeys(FileSetRec& fs) {
  int32_t running = 0;
  for (int k = 1; k <= fs.keyCount; ++k) {
    Descriptor& d = fs.D(k);
    d.rowOffset = running;
    if (!ReadKeyHeader(fs, k)) return false;
    running += d.size;
    d.depth = 0;
    d.cursorValid = false;
    d.cursorRecovery = false;
    d.slotReused = false;
  }
  fs.rowSize = running;
  fs.rowCount = 0;
  return CheckIndexExtent(fs);
}

// The open of OpenFileSet and of the read-only inspection.  markSet ==
// nullptr: a set modified mark refuses the open; else it is reported there.
void Open(FileSet& out, std::string_view dataPath, std::string_view indexPath,
          uint8_t mode, bool* markSet) {
  // Overwriting out would cost the caller its handle to a set that stays in the open list.
  if (IsOpenFileSet(out)) return void(Fail(err::kAlreadyOpen));
  std::unique_ptr<FileSetRec> fs(new (std::nothrow) FileSetRec);
  if (!fs) return void(Fail(err::kOpenNoMemory));
  fs->data.name = WithExtension(dataPath, kDataExt);
  fs->index.name = WithExtension(indexPath, kIndexExt);
  fs->data.trackPosition = fs->index.trackPosition = true;
  fs->dialog.name = WithExtension(dataPath, kDialogExt);
  fs->readOnly = markSet != nullptr;

  if (!IoOpen(fs->data, mode)) return;
  // Descriptor 0 first: the header tells how many more there are.
  fs->desc.reset(new (std::nothrow) Descriptor[1]);
  if (!fs->desc) {
    Fail(err::kOpenNoDescMemory);
    return Abandon(*fs);
  }
  uint8_t mark = 0;
  if (!ReadDataHeader(*fs, &mark)) return Abandon(*fs);
  // The second allocation replaces the one-entry array, so descriptor 0 is carried over in a copy.
  const Descriptor d0 = fs->D(0);
  fs->desc.reset(new (std::nothrow) Descriptor[static_cast<size_t>(fs->keyCount) + 1]);
  if (!fs->desc) {
    Fail(err::kOpenNoDescMemory);
    return Abandon(*fs);
  }
  fs->D(0) = d0;

  if (fs->keyCount >= 1) {
    if (!IoOpen(fs->index, mode)) {
      // A failure to open the index counts as damage, except running out of file handles, which
      // says nothing about the index.
      if (EngineError != err::kTooManyFiles) Fail(err::kDamaged);
      return Abandon(*fs);
    }
    if (!ReadKeys(*fs)) return Abandon(*fs);
  }
  if (markSet != nullptr) {
    *markSet = mark != 0;
  } else if (mark != 0) {
    Fail(err::kDamaged);  // changes were in progress: the index must be rebuilt
    return Abandon(*fs);
  }
  fs->headerMarked = false;
  // Ownership passes to the open list here; until it has accepted the set, a failure must still
  // free the record, so release comes last.
  if (!AddOpenFileSet(fs.get(), err::kOpenNoMemory)) return Abandon(*fs);
  out = fs.release();
}

}  // namespace

Status OpenFileSet(FileSet& out, std::string_view dataPath, std::string_view indexPath,
                   bool shared) {
  return RunOperation(
      [&] { Open(out, dataPath, indexPath, shared ? kModeShared : kModeSingle, nullptr); });
}

Status OpenFileSetReadOnly(FileSet& out, std::string_view name, bool* markSet) {
  return RunOperation([&] {
    // The local gives Open a non-null pointer even when the caller passes nullptr, since that
    // pointer is what selects read-only; it stays false if the open fails before the mark is
    // stored.
    bool mark = false;
    const FileSetName parts = SplitFileSetName(name);
    Open(out, parts.dataPath, parts.indexPath, plat::kModeReadShared, &mark);
    if (markSet != nullptr) *markSet = mark;
  });
}

Status OpenFileSet(FileSet& out, std::string_view name) {
  const FileSetName parts = SplitFileSetName(name);
  return OpenFileSet(out, parts.dataPath, parts.indexPath, false);
}

}  // namespace isam
