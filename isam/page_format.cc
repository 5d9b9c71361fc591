/*
 * Converts an index page between its packed disk form, with items DiskItem(kl) bytes apart, and
 * the memory image, where PItem places them.
 */
#include <cstring>

#include "isam/index_format.h"

namespace isam {

bool ExpandPage(const uint8_t* disk, int kl, uint8_t* image) {
  const int count = GetU16(disk);
  if (count > kMaxItems) return false;
  std::memcpy(image, disk, kPageFixed);
  const int stride = DiskItem(kl);
  const uint8_t* src = disk + kPageFixed;
  for (int i = 1; i <= count; ++i, src += stride) {
    // On failure here, image already holds the fixed part and the items before this one.
    if (src[kItKey] > kl) return false;
    uint8_t* dst = PItem(image, i);
    std::memcpy(dst, src, static_cast<size_t>(stride));
  }
  return true;
}

uint32_t PackPage(const uint8_t* image, int kl, uint8_t* disk) {
  const int count = PCount(image);
  std::memcpy(disk, image, kPageFixed);
  const int stride = DiskItem(kl);
  uint8_t* dst = disk + kPageFixed;
  for (int i = 1; i <= count; ++i, dst += stride)
    std::memcpy(dst, PItem(image, i), static_cast<size_t>(stride));
  // Bytes of disk beyond this length are left as they were.
  return static_cast<uint32_t>(kPageFixed + count * stride);
}

}  // namespace isam
