// Key builders.  Files of the BBS hold keys made the same way, so the bit
// layout is binding.
#include "isam/engine.h"
#include "platform/ascii.h"

namespace isam {
namespace {

// Makes keys as byte strings, either a 16-bit number in two bytes or text packed at six bits a
// character, and turns both back. Packing loses detail: a character without a code is stored as 0
// and comes back as a space.
constexpr int kCodeBits = 6;
constexpr char kFirstCoded = '!';   // 0x21 -> code 1
constexpr char kLastCoded = '_';    // 0x5F -> code 63
constexpr uint8_t kCodeBase = 0x20;

// A lower-case letter codes as its capital.
uint8_t Code6(char ch) {
  const char u = plat::AsciiUpper(ch);
  if (u >= kFirstCoded && u <= kLastCoded) return static_cast<uint8_t>(u - kCodeBase);
  return 0;
}

}  // namespace

// High byte first, so that a bytewise comparison sorts like the numbers: 255 gives 00 FF, 256
// gives 01 00.
std::string WordToKey(uint16_t value) {
  std::string k(2, '\0');
  k[0] = static_cast<char>(value >> 8);
  k[1] = static_cast<char>(value & 0xFF);
  return k;
}

// A missing byte counts as 0: the single byte 01 reads as 256.
uint16_t KeyToWord(std::string_view key) {
  const auto hi = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  const auto lo = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// The codes go in high bit first, one after the other across the bytes;
// whole bytes leave the accumulator as soon as they are full.
std::string PackKey6(std::string_view source, uint8_t n) {
  std::string out(n, '\0');
  uint32_t acc = 0;  // the bits not yet in out, fewer than 8 between codes
  int bits = 0;
  size_t at = 0;
  for (char ch : source) {
    if (at == n) break;
    acc = acc << kCodeBits | Code6(ch);
    bits += kCodeBits;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = static_cast<char>(acc >> bits & 0xFF);
      acc &= (1u << bits) - 1;
    }
  }
  if (bits > 0 && at < n) out[at] = static_cast<char>(acc << (8 - bits) & 0xFF);
  return out;
}

std::string UnpackKey6(std::string_view packed) {
  // Left-over bits are dropped; padding turns into spaces.
  const size_t codes = packed.size() * 8 / kCodeBits;
  std::string out;
  out.reserve(codes);
  for (size_t i = 0; i < codes; ++i) {
    uint8_t code = 0;
    for (int b = 0; b < kCodeBits; ++b) {
      const size_t bit = i * kCodeBits + static_cast<size_t>(b);
      const auto byte = static_cast<uint8_t>(packed[bit / 8]);
      code = static_cast<uint8_t>(code << 1 | (byte >> (7 - bit % 8) & 1));
    }
    out.push_back(code == 0 ? ' ' : static_cast<char>(code + kCodeBase));
  }
  return out;
}

}  // namespace isam
