// The indent of the activity log's event lines: five blanks (the separator
// lines of stars are not indented).  The door's log writer and every module
// that hands the door a line to log take it from here.
#pragma once
#include <string>
#include <string_view>

namespace rb {

inline constexpr std::string_view kLogIndent = "     ";

// kLogIndent + text.
inline std::string IndentForLog(std::string_view text) {
  return std::string(kLogIndent) + std::string(text);
}

}  // namespace rb
