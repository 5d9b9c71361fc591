// Value renderings of RBCFG.XPT and their readers.
//
//   num3        signed decimal, blanks on the left to 3 characters
//   zero2/3/4   unsigned decimal, "0" on the left to 2, 3 or 4 characters
//   text        the string as stored
//   text3/10    the string, blanks on the left to 3 or 10 characters
//   time3       the string, "0" on the left to 3 characters
//   upper       the string with a-z upper-cased (ASCII only: DOS upper-case
//               tables differ by code page, so other bytes are left alone)
//   yn          "Y" true, "N" false
// Longer values are written whole.
//
// Readers take the value text between the separators.  Padded renderings
// lose leading blanks (text3/10) and short TIMELEFT values come back padded
// ("5" -> "005"); the readers cannot tell padding from data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpt {

std::string PadLeft(std::string_view s, std::size_t width, char fill);
std::string Num3(int16_t v);
std::string ZeroPad(uint32_t v, std::size_t width);
std::string Upper(std::string_view s);
inline std::string Yn(bool b) { return b ? "Y" : "N"; }

// Readers: nullopt on a bad value.  Numbers may be surrounded by blanks.
std::optional<int32_t> ReadInt(std::string_view s, int32_t lo, int32_t hi);
std::optional<bool> ReadYn(std::string_view s);  // Y / N, either case
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);

}  // namespace xpt
