// Wildcat! 3.x configuration and node files read or changed by the door:
// MAKEWILD.DAT (the sysop's name), CONFDESC.DAT (the mail conference's
// message directory) and NODEINFO.DAT (two message counters).  Used only when
// BOARDTYPE is WC3X.
//
// Layouts, as far as the door uses them (the rest belongs to Wildcat!):
//
//   MAKEWILD.DAT, one record of kMakeWildSize bytes at the start of the file
//     offset  6  sysop's first name: length byte + up to 15 characters
//                (a 16-byte field)
//     offset 22  sysop's last name: length byte + characters
//   CONFDESC.DAT, records of kConfDescSize bytes, record 0 = conference 0
//     offset 519 message directory: length byte + characters, a prefix
//   NODEINFO.DAT, records of kNodeInfoSize bytes, record 0
//     offset 51  message counter, 32-bit little-endian, +1 per message
//     offset 57  message counter, 16-bit little-endian, +1 per message
//   A length byte that would reach past its record (or, for the first name,
//   past its 16-byte field) is cut there.
//
// Search path (WildcatFind): the name as given (the current directory), then
// the directory of the rbdoor program, then each entry of PATH in order.  On
// this host PATH is the host's, entries separated by ":"; a PATH holding a
// ";" or a backslash is taken to be in DOS form and split at ";" instead (so
// "C:\WC30;D:\" and a lone "C:\WC30" work, drive letters mapped by
// RB_DRIVE_X).  Empty entries are skipped; a
// separator is put between an entry and the name where the entry lacks one.
// A name counts as present when its attributes can be read and it is neither
// a directory nor a volume label.
//
// Sharing: MAKEWILD.DAT and CONFDESC.DAT are opened read-only, deny none
// (40h); NODEINFO.DAT read/write, deny none (42h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "door/bbs/bbs_io.h"
#include "platform/dos_error.h"

namespace door {

// The layouts above: record sizes and the offsets of the door's fields.
inline constexpr std::size_t kMakeWildSize = 5379;
inline constexpr std::size_t kMakeWildFirstNameAt = 6;
inline constexpr std::size_t kMakeWildFirstNameField = 16;  // length byte + 15 characters
inline constexpr std::size_t kMakeWildLastNameAt = 22;
inline constexpr std::size_t kConfDescSize = 600;
inline constexpr std::size_t kConfDescMsgDirAt = 519;
inline constexpr std::size_t kNodeInfoSize = 238;
inline constexpr std::size_t kNodeInfoCounter32At = 51;
inline constexpr std::size_t kNodeInfoCounter16At = 57;

// The directories searched after the current one, in order.
std::vector<std::string> WildcatSearchDirs(std::string_view programDir, std::string_view path);
// The first present file of that name along the search path (the name as
// given first), or nothing.
std::optional<std::string> WildcatFind(std::string_view name);

// The records the door keeps for the whole run (filled by LoadMakeWild and
// LoadConfDesc; the run's, in BbsFiles).
struct WildcatFiles {
  std::array<uint8_t, kMakeWildSize> makewild{};
  std::array<uint8_t, kConfDescSize> confdesc0{};
};

// Exposed values: the sysop's full name (first name, one blank, last name),
// and the conference-0 message directory.
std::string SysopName(const WildcatFiles& w);
std::string MailConferencePath(const WildcatFiles& w);

// MAKEWILD.DAT along the search path into w.makewild.  Not found: "Unable to
// locate MAKEWILD.DAT in path" on the local screen and a line in the log,
// and the run must end at once with exit code 0 (no Shutdown).
BbsResult LoadMakeWild(const BbsOutput& s, WildcatFiles& w);

// Record 0 of CONFDESC.DAT along the search path into w.confdesc0.  Not
// found: logged and shown ("Unable to locate CONFDESC.DAT in path,
// Exiting"); the run ends through Shutdown.
BbsResult LoadConfDesc(const BbsOutput& s, WildcatFiles& w);

// Adds one to both NODEINFO.DAT counters (after a message was stored).
// Not found: logged, the door goes on.  With a network configured
// (cfg.NETWORK) the record is locked around the update, retried every kNodeLockRetryMs up to
// kNodeLockRetries times; when the lock cannot be had the counters stay as
// they are, the failure is shown and logged, and the door goes on.
inline constexpr uint32_t kNodeLockRetryMs = 250;
inline constexpr int kNodeLockRetries = 100;
BbsResult BumpNodeInfo(const rb::RBCFGREC& cfg, const BbsOutput& s);  // always goes on

// The read-modify-write of BumpNodeInfo on a found file; returns 0 or the
// lock result that stopped it.  Other I/O errors end the process.
plat::DosErr BumpNodeCounters(const std::string& path, bool lock);

}  // namespace door
