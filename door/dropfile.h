// The BBS drop files: who is on line, read into CallerInfo before anything
// else of the caller is known, and the rewrite of Wildcat! 3.x USERINFO.DAT
// after a verification.
//
// Files (plain text, lines ended by CR LF, in the directory CATPATH; see
// dropfile_text.h for how lines are split and converted):
//
//   DOOR.SYS (Wildcat! 3.x)         USERINFO.DAT (Wildcat! 3.x)
//     line  1  COMPORT   port         line  8  time left (rewritten)
//     line  4  NODEID    number       line 12  LEVELSTR, the profile name
//     line  5  BAUDRATE  number
//     line 10  USERNAME               CALLINFO.BBS (Wildcat! 2.x, ProBoard)
//     line 11  WHEREFROM                line  1  USERNAME
//     line 12  PHONENUM                 line  4  LEVELSTR; LEVEL = its number
//     line 14  PASSWORD                 line  6  COLOR: exactly "COLOR"
//     line 15  LEVELSTR; LEVEL = its    line  7  PASSWORD
//              number                   line  8  RECNUM    number
//     line 20  COLOR: exactly "GR"      line 17  PHONENUM
//     line 26  RECNUM    number         line 29  COMPORT   port
//                                       line 31  BAUDRATE  number
//                                       line 35  NODEID    number
//
// Lines not listed are ignored.  A number that does not fit its field keeps
// its low bits (16-bit fields wrap).
//
// Errors: a missing file, and a file that ends before the last line its
// reader takes (an empty one included: a BBS stopped while writing it, a
// full disk), are reported to the caller of the readers; such a file is not
// used, as a caller with no number, port or node is nobody the door can
// serve.  Any other I/O failure ends the process at once with the DOS error
// number as exit code (plat::RunTimeError).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "door/caller_info.h"
#include "platform/dos_error.h"

namespace door {

struct Run;

// A drop file the door cannot use: its fixed name, and why ("" when it does
// not exist; else "the file is empty" or "it ends after line n, the door
// reads m").
struct DropFileFault {
  std::string file;
  std::string why;
  bool operator==(const DropFileFault&) const = default;
};

// Each reader fills its fields of ci from CATPATH's file, or says why it
// cannot (ci is then untouched by that reader).
std::optional<DropFileFault> ReadDoorSys(std::string_view catPath, CallerInfo& ci);
std::optional<DropFileFault> ReadUserInfo(std::string_view catPath, CallerInfo& ci);
std::optional<DropFileFault> ReadCallInfo(std::string_view catPath, CallerInfo& ci);

// Clears ci and reads the drop files of the board: DOOR.SYS then
// USERINFO.DAT for Wildcat! 3.x, else CALLINFO.BBS.  nullopt when read,
// else the first file that could not be.
std::optional<DropFileFault> ReadDropFiles(bool wildcat3, std::string_view catPath,
                                           CallerInfo& ci);

// The start-up step: reads the drop files of the run's board and returns
// the caller, the run's log now naming the caller's node.  A missing file is
// shown on the local screen and logged ("Unable to find " + CATPATH +
// name), a file that ends too early as "Unable to read " + CATPATH + name +
// ": " + why (and on standard error); either ends the run with exit code 1.
// On success logs the separator line and the caller's entry.
CallerInfo LoadDropFile(Run& run);

// Rewrites CATPATH + "USERINFO.DAT" for a verified Wildcat! 3.x caller:
// line 8 becomes ci.TIMELEFT, line 12 ci.NEWLEVSTR, every other line is
// copied; a shorter file is written out to 12 lines.  The new text goes to
// CATPATH + "USERINFO.$$$", which then replaces USERINFO.DAT in one rename,
// so USERINFO.DAT exists, old or new, at every moment.
// false when USERINFO.DAT does not exist: the local screen and the run's
// log have been told, and the caller ends the run through Shutdown.
[[nodiscard]] bool RewriteUserInfo(Run& run, std::string_view catPath, const CallerInfo& ci);

// The rewrite's two halves, for the upgrade that makes the rename its last
// step: WriteNewUserInfo writes the new text to USERINFO.$$$ (false as
// above when USERINFO.DAT does not exist; an I/O error stops the process);
// ReplaceUserInfo renames it over USERINFO.DAT and returns the DOS error
// (USERINFO.DAT is then the old one still).
[[nodiscard]] bool WriteNewUserInfo(Run& run, std::string_view catPath, const CallerInfo& ci);
plat::DosErr ReplaceUserInfo(std::string_view catPath);
std::string UserInfoName(std::string_view catPath);      // CATPATH + "USERINFO.DAT"
std::string UserInfoTempName(std::string_view catPath);  // CATPATH + "USERINFO.$$$"

}  // namespace door
