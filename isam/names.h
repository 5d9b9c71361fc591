// File-set names: "path" or "data path;index path" (a third ";" part is
// ignored, blanks are removed first), and the extension rule: the last "."
// of a path starts an extension when no "\" (or "/", which this
// host also takes as a separator) follows it; that extension is
// replaced, otherwise "." and the extension are appended.  The whole name is
// kept: a DOS program's 64-character slot would cut a longer one into the
// name of some other file, while a host path may be as long as the host
// allows and a DOS name too long for DOS gets DOS's own error from the
// file services (platform/dos_name.h).
#pragma once
#include <string>
#include <string_view>

namespace isam {

inline constexpr std::string_view kDataExt = "DAT";
inline constexpr std::string_view kIndexExt = "IX";
inline constexpr std::string_view kDialogExt = "DIA";

struct FileSetName {
  std::string dataPath;   // without extension rule applied
  std::string indexPath;
};

FileSetName SplitFileSetName(std::string_view name);
// The path with the extension (rule above), whole.
std::string WithExtension(std::string_view path, std::string_view ext);

}  // namespace isam
