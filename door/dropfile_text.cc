/*
 * Splits DOS text into lines and converts single lines to numbers and ports. Nothing here keeps
 * changing state, and the conversions answer malformed input with 0 instead of an error.
 */
#include "door/dropfile_text.h"

#include <charconv>

#include "door/caller_info.h"

namespace door {
namespace {
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kPortColumn = 3;  // 0-based: the fourth character

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
  if (auto eof = text.find(kCtrlZ); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    lines.emplace_back(line.substr(0, kMaxField));
    pos = end;
    // CR LF is consumed as one ending, so "A", CR LF, CR LF, "B" gives three lines, the middle one
    // empty. LF CR counts as two endings.
    if (pos < text.size() && text[pos] == kCR) ++pos;
    if (pos < text.size() && text[pos] == kLF) ++pos;
  }
  return lines;
}

// The result refers into lines or to a shared empty string, so it must not outlive the vector.
const std::string& LineOf(const std::vector<std::string>& lines, std::size_t n) {
  static const std::string kEmpty;
  return (n >= 1 && n <= lines.size()) ? lines[n - 1] : kEmpty;
}

int32_t NumberOf(std::string_view line) {
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  bool negative = false;
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
    negative = line.front() == '-';
    line.remove_prefix(1);
  }
  // from_chars accepts a minus itself; without this test "--5" would be read as 5.
  if (line.empty() || line.front() < '0' || line.front() > '9') return 0;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || end != line.data() + line.size()) return 0;
  if (negative) value = -value;
  // Checked after the sign is applied in 64 bits, so -2147483648 is accepted but 2147483648 gives
  // 0.
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

uint8_t PortOf(std::string_view line) {
  if (line.size() <= kPortColumn) return 0;
  char c = line[kPortColumn];
  return (c >= '0' && c <= '4') ? static_cast<uint8_t>(c - '0') : 0;
}

std::string JoinDropPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // A bare "C:" means the drive's current directory; adding a backslash would change it to the
  // root.
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
    path += '\\';
  path += name;
  return path;
}

}  // namespace door
