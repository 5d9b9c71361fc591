// File-set names: "path" or "data path;index path" (a third ";" part is
// ignored, blanks are removed first), and the extension rule: the last "."
// of a path starts an extension when no "\" (or "/", which this
// host also takes as a separator) follows it; that extension is
// replaced, otherwise "." and the extension are appended.  A file slot keeps
// at most 64 characters of the result.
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
// The path with the extension (rule above), cut to 64 characters.
std::string WithExtension(std::string_view path, std::string_view ext);

}  // namespace isam
