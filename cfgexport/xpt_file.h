// Writing a whole text file through the DOS file services.
#pragma once
#include <string_view>

#include "platform/dos_error.h"

namespace xpt {

// Creates (or truncates) the file and writes data to it.  Returns 0 or the
// I/O error number; a short write (disk full) is kRtDiskWrite.  What was
// written before a failure stays in the file.
plat::DosErr WriteNewFile(std::string_view name, std::string_view data);

}  // namespace xpt
