/*
 * Locates the Wildcat! files along the search path, loads two of them into WildcatFiles and counts
 * a stored message in the third. SysopName and MailConferencePath only decode those loaded
 * buffers, so LoadMakeWild and LoadConfDesc have to come first; until then the buffers are zero
 * and the strings hold no names. A file that is not found is reported through a BbsResult, while
 * an I/O error on a found one stops the process through plat::RunTimeError.
 */
#include "door/bbs/wildcat_cfg.h"

#include <algorithm>

#include "common/config.h"
#include "platform/le_bytes.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/process.h"
#include "platform/retry.h"

namespace door {
namespace {

constexpr std::string_view kMakeWild = "MAKEWILD.DAT";
constexpr std::string_view kConfDesc = "CONFDESC.DAT";
constexpr std::string_view kNodeInfo = "NODEINFO.DAT";
constexpr char kDosPathSep = ';';
constexpr char kHostPathSep = ':';
constexpr char kDosDirSep = '\\';

// A length-prefixed string at `at`, cut so that it stays inside `field`
// bytes from there.
std::string FieldString(const uint8_t* rec, std::size_t at, std::size_t field) {
  // One byte of the field is the length itself: in the 16-byte first-name field a length byte of
  // 40 is cut to 15. field must be at least 1, or the subtraction wraps.
  const std::size_t n = std::min<std::size_t>(rec[at], field - 1);
  return std::string(reinterpret_cast<const char*>(rec + at + 1), n);
}

bool EndsWithSeparator(std::string_view s) {
  // The colon counts too, so "C:" joins to "C:NAME", with no backslash put after the drive.
  return !s.empty() && (s.back() == '\\' || s.back() == '/' || s.back() == ':');
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string p(dir);
  // An empty dir would turn into the root here; WildcatSearchDirs hands out no empty entries.
  if (!EndsWithSeparator(p)) p += '\\';
  p += name;
  return p;
}

bool IsPresent(const std::string& name) {
  uint8_t attr = 0;
  // Any failure to read the attributes counts as absent, and the search moves on to the next
  // directory.
  if (plat::DosGetAttr(name, &attr) != plat::kDosOk) return false;
  return (attr & (plat::kAttrDirectory | plat::kAttrVolume)) == 0;
}

using plat::CheckIo;

// Opens a BBS file; an I/O error stop naming the reason (a FIFO or device
// in the file's place included).
void OpenOrStop(const std::string& path, uint8_t mode, plat::DosFile* f) {
  const plat::DosErr e = f->Open(path, mode);
  if (e != plat::kDosOk) plat::RunTimeError(e, plat::DosFailureText("opening", path, e));
}

// Reads `size` bytes at `offset` of an open file; a short read is the
// run-time's read-past-end stop.
void ReadAt(plat::DosHandle h, uint32_t offset, uint8_t* buf, uint16_t size,
            const std::string& path) {
  uint32_t pos = 0;
  CheckIo(plat::DosSeek(h, static_cast<int32_t>(offset), plat::kSeekSet, &pos), "seeking " + path);
  uint16_t got = 0;
  CheckIo(plat::DosRead(h, buf, size, &got), "reading " + path);
  if (got != size) plat::RunTimeError(plat::kRtDiskRead, "reading " + path);
}

// Record 0 of a file opened read-only, deny none.
template <std::size_t N>
void ReadRecord0(const std::string& path, std::array<uint8_t, N>& rec) {
  // N is both buffer and read size and has to fit the 16-bit count of ReadAt; 5379 and 600 do.
  plat::DosFile f;
  OpenOrStop(path, plat::kModeReadShared, &f);
  ReadAt(f.get(), 0, rec.data(), static_cast<uint16_t>(N), path);
  CheckIo(f.Close(), "closing " + path);
}

using plat::le::GetU16;
using plat::le::GetU32;
using plat::le::PutU16;
using plat::le::PutU32;

// Locks the record, retrying; 0 or the last lock result.
plat::DosErr LockWithRetries(plat::DosHandle h) {
  // 100 tries 250 ms apart hold the door for about 25 seconds at most. Any lock error is retried,
  // whatever its code.
  constexpr plat::RetryRule kNodeLockRetry{kNodeLockRetries, kNodeLockRetryMs};
  return plat::Retry(
      kNodeLockRetry, [&] { return plat::DosLock(h, 0, kNodeInfoSize); },
      [](plat::DosErr err) { return err != plat::kDosOk; });
}

}  // namespace

std::vector<std::string> WildcatSearchDirs(std::string_view programDir, std::string_view path) {
  std::vector<std::string> dirs;
  if (!programDir.empty()) dirs.emplace_back(programDir);
  // DOS form when the value holds a ";" or a backslash (a single DOS entry
  // such as C:\WC30 has no ";", and splitting it at its ":" would lose it).
  const bool dosForm = path.find(kDosPathSep) != std::string_view::npos ||
                       path.find(kDosDirSep) != std::string_view::npos;
  const char sep = dosForm ? kDosPathSep : kHostPathSep;
  std::size_t pos = 0;
  // Each round takes the piece from pos up to the next separator. "/a::/b" gives "/a", then an
  // empty piece that is skipped, then "/b". The last piece ends at path.size(), which puts pos one
  // past it and stops the loop.
  while (pos <= path.size()) {
    std::size_t end = path.find(sep, pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) dirs.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return dirs;
}

std::optional<std::string> WildcatFind(std::string_view name) {
  std::string here(name);
  if (IsPresent(here)) return here;
  // The directory list is built only when the name as given is not present.
  for (const std::string& dir : WildcatSearchDirs(plat::ProgramDir(), plat::GetEnv("PATH"))) {
    std::string p = Join(dir, name);
    if (IsPresent(p)) return p;
  }
  return std::nullopt;
}

std::string SysopName(const WildcatFiles& w) {
  const uint8_t* r = w.makewild.data();
  // The last name may run to the end of the record, far more than a length byte can ask for, so
  // only the first name can really be cut.
  return FieldString(r, kMakeWildFirstNameAt, kMakeWildFirstNameField) + " " +
         FieldString(r, kMakeWildLastNameAt, kMakeWildSize - kMakeWildLastNameAt);
}

std::string MailConferencePath(const WildcatFiles& w) {
  // 600 - 519 leaves 81 bytes, so the directory is at most 80 characters long.
  return FieldString(w.confdesc0.data(), kConfDescMsgDirAt, kConfDescSize - kConfDescMsgDirAt);
}

BbsResult LoadMakeWild(const BbsOutput& s, WildcatFiles& w) {
  const std::optional<std::string> path = WildcatFind(kMakeWild);
  if (!path) {
    ShowLine(s, "Unable to locate MAKEWILD.DAT in path");
    LogIndented(s, "Unable to locate MAKEWILD.DAT in path, exiting.");  // every end has its line
    return EndAtOnce();
  }
  ReadRecord0(*path, w.makewild);
  return GoOn();
}

BbsResult LoadConfDesc(const BbsOutput& s, WildcatFiles& w) {
  const std::optional<std::string> path = WildcatFind(kConfDesc);
  if (!path) {
    LogIndented(s, "Unable to locate CONFDESC.DAT in path, Exiting");
    ShowLine(s, "Unable to locate CONFDESC.DAT in path, Exiting");
    return EndThroughShutdown();
  }
  ReadRecord0(*path, w.confdesc0);
  return GoOn();
}

plat::DosErr BumpNodeCounters(const std::string& path, bool lock) {
  plat::DosFile f;
  OpenOrStop(path, plat::kModeRWShared, &f);
  const plat::DosHandle h = f.get();
  if (lock) {
    // The lock is taken before the read, so that two nodes cannot both read the same count and
    // lose one of the additions. When it cannot be had, nothing has been read or changed yet.
    if (plat::DosErr err = LockWithRetries(h)) {
      CheckIo(f.Close(), "closing " + path);
      return err;
    }
    f.CloseAtExit();  // an I/O error stop below must not end the run with the record locked
  }
  std::array<uint8_t, kNodeInfoSize> rec{};
  ReadAt(h, 0, rec.data(), kNodeInfoSize, path);
  PutU32(rec.data() + kNodeInfoCounter32At, GetU32(rec.data() + kNodeInfoCounter32At) + 1);
  // The sum is an int, so the cast brings it back to 16 bits: 65535 wraps to 0, as the 32-bit
  // counter does at its own limit.
  PutU16(rec.data() + kNodeInfoCounter16At,
         static_cast<uint16_t>(GetU16(rec.data() + kNodeInfoCounter16At) + 1));
  uint32_t pos = 0;
  // The read left the position behind record 0; without this seek the write would land on the
  // record after it.
  CheckIo(plat::DosSeek(h, 0, plat::kSeekSet, &pos), "seeking " + path);
  uint16_t put = 0;
  CheckIo(plat::DosWrite(h, rec.data(), kNodeInfoSize, &put), "writing " + path);
  if (put != kNodeInfoSize) plat::RunTimeError(plat::kRtDiskWrite, "writing " + path);
  // The lock is held until the new counts are written. A failed unlock is ignored, and the close
  // follows directly.
  if (lock) (void)plat::DosUnlock(h, 0, kNodeInfoSize);
  CheckIo(f.Close(), "closing " + path);
  return plat::kDosOk;
}

BbsResult BumpNodeInfo(const rb::RBCFGREC& cfg, const BbsOutput& s) {
  const std::optional<std::string> path = WildcatFind(kNodeInfo);
  if (!path) {
    LogIndented(s, "Unable to find NODEINFO.DAT in path");
    return GoOn();
  }
  // Without a network the record is updated unlocked, so the lock error below cannot occur.
  const bool lock = cfg.NETWORK != rb::NETTYPE::NO;
  if (plat::DosErr err = BumpNodeCounters(*path, lock)) {
    ShowLine(s, "ERROR unable to Lock NODEINFO.DAT ERROR = " + std::to_string(err));
    Log(s, "ERROR Locking NODEINFO.DAT Error #" + std::to_string(err));
  }
  return GoOn();
}

}  // namespace door
