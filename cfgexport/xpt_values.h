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
//
// Quoted text (rbcfg's own export only; the RBEDIT text stays as RBEDIT
// writes it): a text value that the plain rendering would not give back
// is written between double quotes, with "" for a quote, ^^ for a caret
// and ^J, ^M, ^Z for the line feed, carriage return and Ctrl-Z bytes that
// would end the line or the file.  That is a value holding a line end or a
// Ctrl-Z, one whose first non-blank character is a quote, and in a row
// (values separated by " : ") one holding a ":" or starting or ending with
// a blank.  A reader takes a value as quoted only when it is well formed
// (blanks before the opening quote and after the closing one allowed);
// anything else is plain text, as DUMPCFG's output always is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpt {

inline constexpr char kDosEndOfFile = '\x1A';  // Ctrl-Z ends a DOS text file

std::string PadLeft(std::string_view s, std::size_t width, char fill);
std::string Num3(int16_t v);
std::string ZeroPad(uint32_t v, std::size_t width);
inline std::string Yn(bool b) { return b ? "Y" : "N"; }

// The text as rbcfg writes it: quoted when `inRow` or its bytes need it.
std::string QuoteIfNeeded(std::string_view s, bool inRow);
// The end (one past the closing quote) of the quoted text starting at
// s[from] == '"', or npos when it is not well formed.
std::size_t QuotedEnd(std::string_view s, std::size_t from);
// How a plain value is trimmed (the padding its rendering adds).
enum class Trimming { kNone, kLeft, kBoth };
// A text value as read: the contents of a well-formed quoted value, else
// the plain text trimmed.
std::string TextValue(std::string_view piece, Trimming trim);

// Readers: nullopt on a bad value.  Numbers may be surrounded by blanks.
std::optional<int32_t> ReadInt(std::string_view s, int32_t lo, int32_t hi);
std::optional<bool> ReadYn(std::string_view s);  // Y / N, either case
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);

}  // namespace xpt
