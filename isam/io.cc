#include "isam/io.h"

#include <algorithm>
#include <array>
#include <limits>

#include "isam/errors.h"
#include "platform/critical_error.h"

namespace isam {
namespace {

enum class Fn : uint8_t { Create, Open, Close, Read, Write, Delete, Seek, Commit, Attr, Rename };

constexpr uint32_t kZeroChunk = 1024;
constexpr uint8_t kShareMask = 0x70;  // the sharing bits of an open mode
constexpr uint8_t kNormalAttr = 0;
constexpr uint8_t kClassTemporary = 2;

plat::CriticalHandler gPrevious = nullptr;
bool gInstalled = false;

// Drive not ready is taken over at once; otherwise an error of the class
// "temporary situation" (a locked region, a busy network) is taken over.
// Taking over means: flag it and fail the call without asking the user.
plat::CriticalAction EngineCriticalHandler(const plat::CriticalError& e) {
  if (e.code == plat::kCritDriveNotReady || e.errorClass == kClassTemporary) {
    // The flag outlasts the call, so Check reports kCritical whatever code the failed call
    // returns.
    Flags().critical = true;
    return plat::CriticalAction::Fail;
  }
  // The flag stays clear here, so the failure is reported through the DOS code of the call.
  return gPrevious != nullptr ? gPrevious(e) : plat::CriticalAction::Fail;
}

// The DOS error table (io.h).
uint16_t MapDos(Fn fn, plat::DosErr e) {
  using namespace plat;
  switch (fn) {
    case Fn::Create:
      if (e == kDosPathNotFound) return err::kPathNotFound;
      if (e == kDosTooManyOpenFiles) return err::kTooManyFiles;
      break;
    case Fn::Open:
      if (e == kDosFileNotFound || e == kDosPathNotFound) return err::kNotFound;
      if (e == kDosTooManyOpenFiles) return err::kTooManyFiles;
      if (e == kDosInvalidAccess) return err::kInvalidAccess;
      break;
    case Fn::Delete:
      if (e == kDosFileNotFound || e == kDosPathNotFound) return err::kNotFound;
      break;
    case Fn::Close:
    case Fn::Read:
    case Fn::Write:
    case Fn::Seek:
    case Fn::Commit:
      if (e == kDosInvalidHandle) return err::kBadHandle;
      break;
    case Fn::Attr:
    case Fn::Rename:
      break;
  }
  return err::kDosOther;
}

// The check after every DOS call: the critical-error flags first, then the
// call's own result.
bool Check(Fn fn, plat::DosErr e) {
  if (Flags().critical || e == plat::kRtDriveNotReady) return Fail(err::kCritical);
  if (Flags().netCritical) return Fail(err::kDosOther);
  if (e != plat::kDosOk) return Fail(MapDos(fn, e));
  return true;
}

bool SeekTo(FileSlot& f, int64_t offset) {
  if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
    return Fail(err::kDosOther);  // outside what a DOS seek can name
  if (f.trackPosition && f.position == offset) return true;
  // The position is unknown until the seek has succeeded; -1 can never equal a valid offset, so a
  // failed seek cannot be mistaken for a known place.
  f.position = -1;
  uint32_t pos = 0;
  if (!Check(Fn::Seek, plat::DosSeek(f.handle(), static_cast<int32_t>(offset), plat::kSeekSet, &pos)))
    return false;
  if (f.trackPosition) f.position = offset;
  return true;
}

// After a transfer: the position moved by count, or is unknown after an
// error.
void Moved(FileSlot& f, bool ok, uint32_t count) {
  // An unknown position must stay unknown: adding count to -1 would produce a false offset that a
  // later transfer might trust.
  if (!f.trackPosition || f.position < 0) return;
  f.position = ok ? f.position + count : -1;
}

}  // namespace

DosFlags& Flags() {
  static DosFlags flags;
  return flags;
}

void ClearDosFlags() { Flags() = DosFlags{}; }

void InstallCriticalHandler() {
  // Installing twice would store the engine's own handler in gPrevious, and it would then call
  // itself without end.
  if (gInstalled) return;
  gPrevious = plat::SetCriticalHandler(EngineCriticalHandler);
  gInstalled = true;
}

void RestoreCriticalHandler() {
  if (!gInstalled) return;
  plat::SetCriticalHandler(gPrevious);
  gInstalled = false;
}

bool IoCreate(FileSlot& f) {
  f.position = -1;
  if (!Check(Fn::Create, f.file.Create(f.name, kNormalAttr))) return false;
  // IoCommit reopens the file with the mode recorded here.
  f.mode = kModeSingle;
  return true;
}

bool IoCreateNew(FileSlot& f, bool* existed) {
  f.position = -1;
  const plat::DosErr e = f.file.CreateNew(f.name, kNormalAttr);
  *existed = e == plat::kDosFileExists;
  // An existing file counts as success although nothing was created, so the caller must look at
  // *existed before using the slot.
  if (*existed) return true;
  if (!Check(Fn::Create, e)) return false;
  f.mode = kModeSingle;
  return true;
}

bool IoOpen(FileSlot& f, uint8_t mode) {
  f.position = -1;
  f.remote = f.unpushed = false;
  if (!Check(Fn::Open, f.file.Open(f.name, mode))) return false;
  f.mode = mode;
  // On a remote drive this machine may hold pages of the file from an
  // earlier open, older than what other machines wrote since: they go now,
  // whatever the mode.  Only a file opened in a sharing mode (others have it
  // open as well) is kept in step at every lock and unlock.
  bool remote = false;
  if (!Check(Fn::Open, plat::DosIsRemote(f.handle(), &remote))) return false;
  if (!remote) return true;
  f.remote = true;
  const bool revalidated = IoRevalidate(f);
  f.remote = (mode & kShareMask) == plat::kShareDenyNone;
  return revalidated;
}

bool IoClose(FileSlot& f) {
  if (!f.IsOpen()) return true;
  const plat::DosErr e = f.file.Close();
  f.position = -1;
  return Check(Fn::Close, e);
}

bool IoDelete(std::string_view name) { return Check(Fn::Delete, plat::DosDelete(name)); }

bool IoRename(std::string_view from, std::string_view to) {
  return Check(Fn::Rename, plat::DosRename(from, to));
}

bool IoRenameNew(std::string_view from, std::string_view to, bool* existed) {
  const plat::DosErr e = plat::DosRenameNew(from, to);
  *existed = e == plat::kDosFileExists;
  return *existed || Check(Fn::Rename, e);
}

bool IoReplace(std::string_view from, std::string_view to) {
  return Check(Fn::Rename, plat::DosReplace(from, to));
}

bool IoRevalidateEntry(std::string_view name) {
  const plat::DosErr e = plat::DosRevalidateEntry(name);
  // A directory that is not there is reported by the step that needs it.
  if (e == plat::kDosPathNotFound) return true;
  return Check(Fn::Attr, e);
}

bool IoReadAt(FileSlot& f, int64_t offset, void* buf, uint32_t count) {
  // A random read of the data or index file: one positional read.
  if (f.trackPosition && f.position != offset && count <= kMaxTransfer &&
      offset >= 0 && offset + count <= std::numeric_limits<int32_t>::max()) {
    // The position is left unknown, so the next transfer names its offset again instead of relying
    // on the file pointer.
    f.position = -1;
    uint16_t got = 0;
    if (!Check(Fn::Read, plat::DosReadAt(f.handle(), static_cast<uint32_t>(offset), buf,
                                         static_cast<uint16_t>(count), &got)))
      return false;
    return got == count || Fail(err::kReadPastEnd);
  }
  if (!SeekTo(f, offset)) return false;
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    const auto chunk = static_cast<uint16_t>(std::min(count, kMaxTransfer));
    uint16_t got = 0;
    const bool ok = Check(Fn::Read, plat::DosRead(f.handle(), p, chunk, &got)) && got == chunk;
    Moved(f, ok, chunk);
    // EngineOK still true means DOS reported no error but delivered too few bytes, so the end of
    // the file was passed; otherwise the error already set is kept.
    if (!ok) return EngineOK ? Fail(err::kReadPastEnd) : false;
    p += chunk;
    count -= chunk;
  }
  return true;
}

bool IoReadUpTo(FileSlot& f, int64_t offset, void* buf, uint16_t count, uint16_t* got) {
  *got = 0;
  f.position = -1;
  if (offset < 0 || offset + count > std::numeric_limits<int32_t>::max())
    return Fail(err::kReadPastEnd);
  return Check(Fn::Read,
               plat::DosReadAt(f.handle(), static_cast<uint32_t>(offset), buf, count, got));
}

bool IoWriteAt(FileSlot& f, int64_t offset, const void* buf, uint32_t count) {
  if (f.remote) f.unpushed = true;
  // A random write of the data or index file (a page written back): one
  // positional write.
  if (f.trackPosition && f.position != offset && count > 0 && count <= kMaxTransfer &&
      offset >= 0 && offset + count <= std::numeric_limits<int32_t>::max()) {
    f.position = -1;
    uint16_t put = 0;
    if (!Check(Fn::Write, plat::DosWriteAt(f.handle(), static_cast<uint32_t>(offset), buf,
                                           static_cast<uint16_t>(count), &put)))
      return false;
    return put == count || Fail(err::kShortWrite);
  }
  if (!SeekTo(f, offset)) return false;
  const auto* p = static_cast<const uint8_t*>(buf);
  while (count > 0) {
    const auto chunk = static_cast<uint16_t>(std::min(count, kMaxTransfer));
    uint16_t put = 0;
    const bool ok = Check(Fn::Write, plat::DosWrite(f.handle(), p, chunk, &put)) && put == chunk;
    Moved(f, ok, chunk);
    if (!ok) return EngineOK ? Fail(err::kShortWrite) : false;
    p += chunk;
    count -= chunk;
  }
  return true;
}

bool IoZeroFill(FileSlot& f, int64_t offset, uint32_t count) {
  static const std::array<uint8_t, kZeroChunk> zeros{};
  // 2500 bytes go out as 1024, 1024 and 452; a count of 0 writes nothing and succeeds.
  while (count > 0) {
    const uint32_t chunk = std::min(count, kZeroChunk);
    if (!IoWriteAt(f, offset, zeros.data(), chunk)) return false;
    offset += chunk;
    count -= chunk;
  }
  return true;
}

bool IoFileSize(FileSlot& f, uint32_t* size) {
  return Check(Fn::Seek, plat::DosFileSize(f.handle(), size));
}

bool IoGetAttr(std::string_view name) {
  uint8_t attr = 0;
  // The attribute itself is dropped; the result only tells whether it could be read.
  return Check(Fn::Attr, plat::DosGetAttr(name, &attr));
}

bool IoCommit(FileSlot& f, bool networkShared) {
  if (!f.IsOpen()) return true;
  const plat::DosErr e = plat::DosCommit(f.handle());
  // The flags are tested here rather than through Check, because an ordinary commit failure is not
  // yet final: an unshared file still has the close and reopen below.
  if (Flags().critical) return Fail(err::kCritical);
  if (e == plat::kDosOk) return true;
  if (networkShared) return Fail(err::kCommitFailed);
  // The handle could not be duplicated: close and open the file again.
  if (!IoClose(f)) return false;
  // Closing makes DOS write out the file's buffers and directory entry. If the reopen fails, the
  // slot is left closed and the error is returned.
  return IoOpen(f, f.mode);
}

bool IoRevalidate(FileSlot& f) {
  if (!f.remote || !f.IsOpen()) return true;
  return Check(Fn::Read, plat::DosRevalidate(f.handle()));
}

bool IoPushWrites(FileSlot& f) {
  if (!f.remote || !f.unpushed || !f.IsOpen()) return true;
  if (!IoCommit(f, true)) return false;
  f.unpushed = false;
  return true;
}

}  // namespace isam
