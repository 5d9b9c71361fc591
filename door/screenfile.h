// The sysop's screen files: SCRPATH + name + ".SCR" for colour callers,
// SCRPATH + name + ".BBS" for the others.  SCRPATH is used as a prefix
// exactly as it stands (empty = the current directory); each full name is
// cut to kMaxScreenFileName characters.  A file is sent byte for byte.
//
// The display rule of every screen of the door:
//   if (ScreenExists(run, name)) ShowScreen(run, name); else <the built-in text>;
// so a colour caller gets nothing when only the ".BBS" file is there, and a
// plain caller nothing when only the ".SCR" file is there.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace door {

inline constexpr std::size_t kMaxScreenFileName = 80;

struct Run;

// scrPath + name + ext, cut to kMaxScreenFileName.
std::string ScreenFileName(std::string_view scrPath, std::string_view name, std::string_view ext);

// True when the ".BBS" or the ".SCR" file of the run's SCRPATH exists as a
// file (not a directory or a volume label).
bool ScreenExists(const Run& run, std::string_view name);

// Sends to the caller the file the run's caller's COLOR flag chooses, when
// it exists.  A file that exists but cannot be read sends what could be
// read, or nothing.
void ShowScreen(Run& run, std::string_view name);

}  // namespace door
