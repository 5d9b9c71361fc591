// CreateFileSet and EraseFileSet.
#include <memory>
#include <new>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "isam/headers.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/names.h"
#include "platform/process.h"

namespace isam {
namespace {

constexpr uint8_t kNewFileMark = 1;

// Closes and deletes what a failed creation made, keeping the first error.
void Abandon(FileSetRec& fs) {
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  IoClose(fs.index);
  IoClose(fs.data);
  IoDelete(fs.data.name);
  if (fs.keyCount > 0) IoDelete(fs.index.name);
  EngineOK = ok;
  EngineError = error;
}

// Lays the keys side by side in an index row, each at the sum of the page sizes before it. With
// page sizes of 62 * length + 564 (isam/headers.h), key lengths 10 and 4 give pages of 1184 and
// 812 bytes, hence offsets 0 and 1184 and a row of 1996 bytes.
void InitKeys(FileSetRec& fs, const KeySpecs& keys) {
  int32_t offset = 0;
  for (int k = 1; k <= fs.keyCount; ++k) {
    Descriptor& d = fs.D(k);
    const KeySpec& spec = keys[static_cast<size_t>(k - 1)];
    d.keyLength = spec.keyLength;
    d.size = PageSizeFor(spec.keyLength);
    d.rowOffset = offset;
    offset += d.size;
    d.storedKeys = 0;
    d.firstFree = kNoFree;
    d.freeCount = 0;
    d.allocated = 0;
    d.root = 0;
    d.duplicates = spec.duplicates != 0;
    // Row 0 is only zero-filled at creation; this flag is what makes WriteDirtyKeyHeaders store
    // the real key header at close.
    d.headerDirty = true;
    d.slotReused = true;
    d.depth = 0;
    d.cursorValid = false;
    d.cursorRecovery = false;
  }
  fs.rowSize = offset;
  fs.rowCount = 0;
}

}  // namespace

Status CreateFileSet(FileSet& out, std::string_view name, int32_t recordLength, int16_t keyCount,
                     const KeySpecs& keys) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    const FileSetName parts = SplitFileSetName(name);
    // CreateFileSetFiles repeats this check, but the dialog file is deleted before it runs, so bad
    // arguments have to end the operation here.
    if (!CreateCheck(recordLength, keyCount, keys)) return;
    // A stale dialog file goes; errors do not matter.
    IoDelete(WithExtension(parts.dataPath, kDialogExt));
    // Clears what a failed delete left in the status pair; a creation with keys would otherwise
    // end by returning that error although it succeeded.
    Begin();
    CreateFileSetFiles(out, WithExtension(parts.dataPath, kDataExt),
                       WithExtension(parts.indexPath, kIndexExt), recordLength, keyCount, keys);
  });
}

bool CreateCheck(int32_t recordLength, int16_t keyCount, const KeySpecs& keys) {
  // The 21-byte header lives in record 0, so a shorter record would let record 1 overlap it.
  if (recordLength < kMinRecordLength) return Fail(err::kBadRecordLength);
  if (keyCount < 0 || keyCount > kMaxKeys) return Fail(err::kBadKeyCount);
  // Key lengths are checked before any file is touched, so a refused
  // creation leaves existing files alone.
  for (int k = 0; k < keyCount; ++k) {
    const uint8_t kl = keys[static_cast<size_t>(k)].keyLength;
    if (kl < 1 || kl > kMaxKeyLength) return Fail(err::kBadKeyLength);
  }
  return true;
}

void CreateFileSetFiles(FileSet& out, const std::string& dataFile, const std::string& indexFile,
                        int32_t recordLength, int16_t keyCount, const KeySpecs& keys) {
  if (!CreateCheck(recordLength, keyCount, keys)) return;
  std::unique_ptr<FileSetRec> fs(new (std::nothrow) FileSetRec);
  if (!fs) return void(Fail(err::kCreateNoMemory));
  fs->data.name = dataFile;
  fs->index.name = indexFile;
  fs->data.trackPosition = fs->index.trackPosition = true;
  fs->keyCount = static_cast<uint8_t>(keyCount);

  fs->desc.reset(new (std::nothrow) Descriptor[static_cast<size_t>(keyCount) + 1]);
  if (!fs->desc) return void(Fail(err::kCreateNoDescMemory));

  // Returns without Abandon, which deletes by name and could remove a file that this call did not
  // make.
  if (!IoCreate(fs->data)) return;
  if (keyCount >= 1) {
    if (!IoCreate(fs->index)) return Abandon(*fs);
  } else {
    // A set without keys has no index file; one left under this name goes, and Begin forgets the
    // error if there was none.
    IoDelete(fs->index.name);
    Begin();
  }

  Descriptor& d0 = fs->D(0);
  d0.firstFree = kNoFree;
  d0.freeCount = 0;
  d0.allocated = 0;
  d0.size = recordLength;
  d0.headerDirty = true;
  d0.slotReused = true;
  fs->headerMarked = true;

  // Record 0 zero-filled, then a header that only says "modified": the real
  // values are written at close.
  uint8_t image[kDataHeaderBytes] = {};
  // The other header fields stay 0 on disk, the record length included, so ReadDataHeader refuses
  // the file until CloseFileSet finds this mark and writes descriptor 0.
  image[kDhModified] = kNewFileMark;
  if (!IoZeroFill(fs->data, 0, static_cast<uint32_t>(recordLength)) ||
      !IoWriteAt(fs->data, 0, image, kDataHeaderBytes))
    return Abandon(*fs);
  fs->markOnDisk = true;

  InitKeys(*fs, keys);
  if (keyCount >= 1 && !IoZeroFill(fs->index, 0, static_cast<uint32_t>(fs->rowSize)))
    return Abandon(*fs);

  if (!AddOpenFileSet(fs.get(), err::kCreateNoMemory)) return Abandon(*fs);
  out = fs.release();
}

Status EraseFileSet(std::string_view name) {
  return RunOperation([&] {
    const FileSetName parts = SplitFileSetName(name);
    // The data file decides the result: if it cannot be deleted, the other two files are left in
    // place.
    if (!IoDelete(WithExtension(parts.dataPath, kDataExt))) return;
    IoDelete(WithExtension(parts.indexPath, kIndexExt));
    IoDelete(WithExtension(parts.dataPath, kDialogExt));
    Begin();  // errors of the index and dialog files are ignored
  });
}

}  // namespace isam
