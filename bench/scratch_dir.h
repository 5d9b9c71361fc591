// The scratch directory of a benchmark program: a new directory
// "<tmp>/rbb_<tag>_XXXXXX"; the program stops when none can be made (a
// figure taken elsewhere would mean nothing).  The caller removes it.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace rbbench {

inline std::string MakeScratchDir(const std::string& tag) {
  std::string dir = (std::filesystem::temp_directory_path() / ("rbb_" + tag + "_XXXXXX")).string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror(dir.c_str());
    std::abort();
  }
  return dir;
}

}  // namespace rbbench
