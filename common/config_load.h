// Loading RBCFG.DAT: the rules of each program.  The functions here only
// read the file and report; the program shows the message, logs and exits.
//
// The file is looked for in the current directory only ("RBCFG.DAT", matched
// case-insensitively by the platform).  It is opened read-only, deny-none
// (plat::kModeReadShared): every node reads it at the start of every run and
// nobody here writes it, so no node may keep another out.  Only the first
// record is read; a longer file is accepted and the rest ignored.  A file
// shorter than one record fails with kRtDiskRead (100), the number the
// run-time gives for a read past the end of a file.
#pragma once
#include <string>
#include <string_view>

#include "common/config.h"
#include "platform/dos_error.h"

namespace rb {

// Reads record 0 of RBCFG.DAT in the current layout / the previous layout.
// Returns 0 or the I/O error number (kDosFileNotFound when it is missing);
// *out is written only on success.
plat::DosErr ReadCfgFile(RBCFGREC* out);
plat::DosErr ReadCfgFile1(RBCFGREC1* out);
// The same for a file of another name (the rbcfg tool).
plat::DosErr ReadCfgFileAt(std::string_view name, RBCFGREC* out);
plat::DosErr ReadCfgFile1At(std::string_view name, RBCFGREC1* out);

// --- RBDOOR --------------------------------------------------------------
// Missing: screen kDoorCfgMissingScreen, log kDoorCfgMissingLog (indented as
// every event line), exit 0.
// Unreadable: screen DoorCfgErrorScreen(error), nothing logged, exit 0.
enum class DoorCfgOutcome { kLoaded, kMissing, kReadFailed };
struct DoorCfgResult {
  DoorCfgOutcome outcome = DoorCfgOutcome::kLoaded;
  plat::DosErr error = 0;  // kReadFailed: the I/O error number
};
DoorCfgResult LoadCfgForDoor(RBCFGREC* cfg);
inline constexpr const char* kDoorCfgMissingScreen =
    "Unable to open RBCFG.DAT, please run RBEDIT to create.";
// The line after the missing-file texts of the door and the editor: RBEDIT
// does not run here, rbcfg writes the file from its text.
inline constexpr const char* kCfgMakeHint =
    "To make RBCFG.DAT here from its text: rbcfg import RBCFG.XPT";
inline constexpr const char* kDoorCfgMissingLog = "Unable to open RBCFG.DAT";
std::string DoorCfgErrorScreen(plat::DosErr error);  // "ERROR Opening RBCFG.DAT. ERROR = n"
inline constexpr int kDoorCfgExitCode = 0;  // both failures

// --- RBUSER --------------------------------------------------------------
// Missing: screen kUserCfgMissingScreen, exit 1.  Read failure: the program
// stops with plat::RunTimeError(error, ...).  RBDATA.DAT missing (looked for
// as DATPATH + "RBDATA.DAT", DATPATH used exactly as stored): screen
// UserNoRbdataScreen(DATPATH), exit 1.
enum class UserCfgOutcome { kLoaded, kMissing, kReadFailed, kNoRbdata };
struct UserCfgResult {
  UserCfgOutcome outcome = UserCfgOutcome::kLoaded;
  plat::DosErr error = 0;  // kReadFailed: the I/O error number
};
UserCfgResult LoadCfgForUser(RBCFGREC* cfg);
inline constexpr const char* kUserCfgMissingScreen =
    "Unable to find RBCFG.DAT, Please run RBEDIT";
std::string UserNoRbdataScreen(const std::string& datpath);  // note the trailing blank
inline constexpr int kUserCfgExitCode = 1;  // missing file or RBDATA.DAT

// --- DUMPCFG -------------------------------------------------------------
// Any failure, a missing file included, stops the program with
// plat::FileError(error, ...).  Returns 0 or the I/O error number.  A file of
// exactly the current layout's size is not read: it would decode as a
// scrambled previous-layout record; *isCurrent is set instead and the
// program refuses (rbcfg export shows that file as text).
plat::DosErr LoadCfgForDump(RBCFGREC1* cfg, bool* isCurrent);

}  // namespace rb
