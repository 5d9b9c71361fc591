// Upper case for ASCII text: a-z become A-Z, every other byte stays as it
// is, whatever the locale (the door calls setlocale for the screen, and the
// names, keys and modem answers it upper-cases are ASCII or code page 437).
// AsciiLower is the same the other way.
#pragma once
#include <string>
#include <string_view>

namespace plat {

inline constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = AsciiUpper(c);
  return u;
}

}  // namespace plat
