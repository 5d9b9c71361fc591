// The fuzz input: a data file and an index file in one byte string, and the
// definition of the set they are opened as.
//
//   0  2  data file length D (little-endian), capped at the input size
//   2  D  the data file
//   2+D   the index file (the rest)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/le_bytes.h"

namespace isamfuzz {

inline std::string Join(const std::string& data, const std::string& index) {
  uint8_t length[2];
  plat::le::PutU16(length, static_cast<uint16_t>(data.size()));
  return std::string(reinterpret_cast<const char*>(length), 2) + data + index;
}

struct Parts {
  std::string data, index;
};

inline Parts Split(const uint8_t* p, size_t n) {
  Parts out;
  if (n < 2) return out;
  size_t d = plat::le::GetU16(p);
  if (d > n - 2) d = n - 2;
  out.data.assign(reinterpret_cast<const char*>(p + 2), d);
  out.index.assign(reinterpret_cast<const char*>(p + 2 + d), n - 2 - d);
  return out;
}

}  // namespace isamfuzz
