// An engine error number as the programs write it into a failure line: the
// number in decimal, and for the numbers that stand for a condition of the
// host rather than of the file set, the host's reason after it, so that a
// node out of file handles is not taken for a damaged database.
#pragma once
#include <cstdint>
#include <string>

#include "isam/errors.h"

namespace rb {

inline std::string ErrorNumberText(uint16_t error) {
  std::string text = std::to_string(error);
  if (error == isam::err::kTooManyFiles) text += " (too many open files)";
  return text;
}

}  // namespace rb
