// Plain-text helpers of the drop-file readers: lines as a DOS text file has
// them, and the two conversions the readers apply to a line.
//
// Text file format: lines ended by CR LF.  A lone LF or a lone CR also ends a
// line (files edited on other systems), a Ctrl-Z (1Ah) ends the file, and a
// last line without an ending still counts.  Each line is cut to kMaxField
// characters, as a length-byte string holds it; the rest of a longer line is
// skipped up to the line's end.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace door {

std::vector<std::string> SplitTextLines(std::string_view text);

// Line n (1-based) of lines, or "" when the file had fewer lines.
const std::string& LineOf(const std::vector<std::string>& lines, std::size_t n);

// The number conversion: trailing blanks removed, leading blanks skipped, an
// optional sign, then decimal digits to the end.  Anything else (empty, a
// letter, a value beyond 32 bits) is not a number and gives 0.
int32_t NumberOf(std::string_view line);

// The port conversion: the fourth character "0".."4" gives that digit, any
// other character or a shorter line gives 0 (so COM1: and COM10 give 1).
uint8_t PortOf(std::string_view line);

// The drop-file name: dir, a backslash when dir is not empty and ends
// neither with a separator nor with a colon, then name.
std::string JoinDropPath(std::string_view dir, std::string_view name);

}  // namespace door
