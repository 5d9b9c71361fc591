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

namespace isamfuzz {

inline std::string Join(const std::string& data, const std::string& index) {
  std::string out;
  out.push_back(static_cast<char>(data.size() & 0xFF));
  out.push_back(static_cast<char>(data.size() >> 8 & 0xFF));
  return out + data + index;
}

struct Parts {
  std::string data, index;
};

inline Parts Split(const uint8_t* p, size_t n) {
  Parts out;
  if (n < 2) return out;
  size_t d = static_cast<size_t>(p[0] | p[1] << 8);
  if (d > n - 2) d = n - 2;
  out.data.assign(reinterpret_cast<const char*>(p + 2), d);
  out.index.assign(reinterpret_cast<const char*>(p + 2 + d), n - 2 - d);
  return out;
}

}  // namespace isamfuzz
