#include "cfgexport/xpt_values.h"

#include <charconv>

namespace xpt {

std::string PadLeft(std::string_view s, std::size_t width, char fill) {
  std::string out;
  if (s.size() < width) out.assign(width - s.size(), fill);
  out += s;
  return out;
}

std::string Num3(int16_t v) { return PadLeft(std::to_string(v), 3, ' '); }

std::string ZeroPad(uint32_t v, std::size_t width) {
  return PadLeft(std::to_string(v), width, '0');
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<int32_t> ReadInt(std::string_view s, int32_t lo, int32_t hi) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<bool> ReadYn(std::string_view s) {
  s = Trim(s);
  if (s == "Y" || s == "y") return true;
  if (s == "N" || s == "n") return false;
  return std::nullopt;
}

}  // namespace xpt
