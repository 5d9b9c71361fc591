// DOS file names on this host.
//
//  * "\" and "/" both separate directories.
//  * "X:" at the start names a drive; drive X maps to the host directory in
//    the environment variable RB_DRIVE_X (e.g. RB_DRIVE_C=/srv/bbs).  An
//    unmapped drive fails as a missing path (DOS error 3).
//  * Existing names are matched case-insensitively, component by component
//    (a DOS BBS on a shared drive writes upper case, other tools lower case);
//    a file that does not exist yet gets its last component as given.
//  * Each component is cut to 8.3 as DOS cuts it (RBLOG.1000 -> RBLOG.100,
//    LONGFILENAME.DAT -> LONGFILE.DAT).
//  * A plain host path ("/var/bbs/rbdata") works unchanged apart from the
//    case-insensitive match and the 8.3 cut, whatever its length.
//  * A name under a drive is a DOS name and DOS's limit applies: longer
//    than kDosMaxName characters it fails with DOS error 3 (path not
//    found), as DOS refuses it, instead of being cut into another name.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace plat {

// DOS's longest file name: 80 bytes with the zero byte ("C:\" + 64
// characters of directories + "\" + 8.3 name, and the terminator).
inline constexpr std::size_t kDosMaxName = 79;

// Resolves a DOS name to a host path.  For a name that does not exist the
// directories must exist (else kDosPathNotFound) and the last component is
// returned cut to 8.3 but in the case given.
DosErr HostPath(std::string_view dosName, std::string* hostPath);

// The 8.3 cut of one name component ("RBLOG.1000" -> "RBLOG.100").
std::string Cut83(std::string_view component);

}  // namespace plat
