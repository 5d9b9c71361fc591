// A progress line on the local screen: the square bullet (0xFE in code page
// 437), a blank, then the text, as every program's progress lines begin.
#pragma once
#include <string>
#include <string_view>

namespace rb {

inline constexpr std::string_view kProgressBullet = "\xFE ";

inline std::string ProgressLine(std::string_view text) {
  return std::string(kProgressBullet) + std::string(text);
}

}  // namespace rb
