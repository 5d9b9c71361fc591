// Writing a whole file through the DOS file services.
#pragma once
#include <string_view>

#include "platform/dos_error.h"

namespace xpt {

// Replaces the file `name` by data in one step: data goes to a temporary
// file beside it (same directory, the name's base with the extension $$$),
// is committed, and is renamed over `name`.  A reader (every node reads
// RBCFG.DAT at the start of every run) sees the old file or the new one,
// never a part of either.  Returns 0 or the I/O error number; on failure
// `name` is left as it was and the temporary file is removed.  A read-only
// `name` is not replaced (kDosAccessDenied), as a create over it would not.
// A short write (disk full) is kRtDiskWrite.  Every program that writes one
// of the configuration files (RBCFG.DAT, RBCFG.XPT) writes it this way.
plat::DosErr ReplaceFile(std::string_view name, std::string_view data);

}  // namespace xpt
