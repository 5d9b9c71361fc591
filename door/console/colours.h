// The colour sequences of the door's dialogues, sent with SendAnsi.
#pragma once
#include <string_view>

namespace door {

inline constexpr std::string_view kCyan = "\x1B[1;36;40m";    // explanations, questions
inline constexpr std::string_view kYellow = "\x1B[1;33;40m";  // values, prompt letters
inline constexpr std::string_view kRed = "\x1B[1;31;40m";     // brackets of the answer prompt
inline constexpr std::string_view kReset = "\x1B[0;40m";      // reset, black background

}  // namespace door
