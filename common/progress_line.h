// A progress line on the local screen: the square bullet (0xFE in code page
// 437), a blank, then the text, as every program's progress lines begin.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error_number.h"

namespace rb {

inline constexpr std::string_view kProgressBullet = "\xFE ";

inline std::string ProgressLine(std::string_view text) {
  return std::string(kProgressBullet) + std::string(text);
}

// The text of the progress line after a failed attempt that is retried:
// what + the error number (ErrorNumberText) + " Retry#" + the failures so far.
inline std::string RetryText(std::string_view what, uint16_t error, int failures) {
  return std::string(what) + ErrorNumberText(error) + " Retry#" + std::to_string(failures);
}

}  // namespace rb
