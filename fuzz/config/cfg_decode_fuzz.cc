// Any 2,862 or 2,595 bytes decode to a record that encodes and decodes to
// itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rb::CfgBytes cur{};
  std::copy_n(data, std::min(size, cur.size()), cur.begin());
  const rb::RBCFGREC c = rb::RBCFGREC::decode(cur);
  if (!(rb::RBCFGREC::decode(c.encode()) == c)) std::abort();

  rb::CfgBytes1 old{};
  std::copy_n(data, std::min(size, old.size()), old.begin());
  const rb::RBCFGREC1 o = rb::RBCFGREC1::decode(old);
  if (!(rb::RBCFGREC1::decode(o.encode()) == o)) std::abort();
  return 0;
}
