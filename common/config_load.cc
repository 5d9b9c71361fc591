/*
 * Reads the first record of RBCFG.DAT into a byte buffer, decodes it and turns the I/O error into
 * the outcome each program acts on. Every read goes through ReadFirstRecord, and the caller's
 * record is assigned only after a full read without error. A DosErr tests true on failure, so the
 * early returns hand the first error up.
 */
#include "common/config_load.h"

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"

namespace rb {
namespace {

// The full file name, unlike the constant of the same name in common/rbdata.h, which has no
// extension.
inline constexpr const char* kRbdataName = "RBDATA.DAT";

// Reads the first n bytes of RBCFG.DAT.  A short file is a read past the end.
plat::DosErr ReadFirstRecord(std::string_view name, uint8_t* buf, uint16_t n) {
  plat::DosFile f;
  if (plat::DosErr e = f.Open(name, plat::kModeReadShared)) return e;
  uint16_t got = 0;
  plat::DosErr e = plat::DosRead(f.get(), buf, n, &got);
  // Closed by hand so that a close error can be reported; an error from the read takes precedence
  // over it.
  const plat::DosErr closed = f.Close();
  if (e == plat::kDosOk && got < n) e = plat::kRtDiskRead;
  return e != plat::kDosOk ? e : closed;
}

}  // namespace

plat::DosErr ReadCfgFileAt(std::string_view name, RBCFGREC* out) {
  CfgBytes bytes{};
  if (plat::DosErr e = ReadFirstRecord(name, bytes.data(), kCfgRecSize)) return e;
  *out = RBCFGREC::decode(bytes);
  return plat::kDosOk;
}

plat::DosErr ReadCfgFile1At(std::string_view name, RBCFGREC1* out) {
  CfgBytes1 bytes{};
  if (plat::DosErr e = ReadFirstRecord(name, bytes.data(), kCfgRec1Size)) return e;
  *out = RBCFGREC1::decode(bytes);
  return plat::kDosOk;
}

plat::DosErr ReadCfgFile(RBCFGREC* out) { return ReadCfgFileAt(kCfgFileName, out); }
plat::DosErr ReadCfgFile1(RBCFGREC1* out) { return ReadCfgFile1At(kCfgFileName, out); }

DoorCfgResult LoadCfgForDoor(RBCFGREC* cfg) {
  const plat::DosErr e = ReadCfgFile(cfg);
  if (e == plat::kDosOk) return {DoorCfgOutcome::kLoaded, 0};
  if (e == plat::kDosFileNotFound) return {DoorCfgOutcome::kMissing, e};
  return {DoorCfgOutcome::kReadFailed, e};
}

std::string DoorCfgErrorScreen(plat::DosErr error) {
  return "ERROR Opening RBCFG.DAT. ERROR = " + std::to_string(error);
}

UserCfgResult LoadCfgForUser(RBCFGREC* cfg) {
  const plat::DosErr e = ReadCfgFile(cfg);
  // A missing file is told apart first because the program answers it with a message instead of a
  // run-time error.
  if (e == plat::kDosFileNotFound) return {UserCfgOutcome::kMissing, e};
  if (e != plat::kDosOk) return {UserCfgOutcome::kReadFailed, e};
  // DATPATH is joined as stored: without a trailing backslash the name runs on.
  if (!plat::DosExists(cfg->DATPATH + kRbdataName)) return {UserCfgOutcome::kNoRbdata, 0};
  return {UserCfgOutcome::kLoaded, 0};
}

std::string UserNoRbdataScreen(const std::string& datpath) {
  return "Unable to find " + datpath + kRbdataName + " ";
}

plat::DosErr LoadCfgForDump(RBCFGREC1* cfg, bool* isCurrent) {
  *isCurrent = false;
  plat::DosFile f;
  if (plat::DosErr e = f.Open(kCfgFileName, plat::kModeReadShared)) return e;
  uint32_t size = 0;
  const plat::DosErr sized = plat::DosFileSize(f.get(), &size);
  // The file is closed before either error is looked at, and before ReadCfgFile1 opens it again.
  const plat::DosErr closed = f.Close();
  if (sized != plat::kDosOk) return sized;
  if (closed != plat::kDosOk) return closed;
  // Only an exact 2,862 bytes counts as current, and *cfg is then left as it was. Any other size
  // goes to the previous-layout read, which fails below 2,595 bytes.
  if (size == kCfgRecSize) {
    *isCurrent = true;
    return plat::kDosOk;
  }
  return ReadCfgFile1(cfg);
}

}  // namespace rb
