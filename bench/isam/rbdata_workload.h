// The RBDATA workload: 61-byte records, key 1 a 12-byte packed phone number
// (unique), key 2 a 30-byte packed name (duplicates), and the same records
// for both stores.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rbbench {

inline constexpr int kRecordLength = 61;
inline constexpr int kPhoneKeyLength = 12;
inline constexpr int kNameKeyLength = 30;

struct Rec {
  std::array<uint8_t, kRecordLength> bytes{};  // status word 0, phone, name
  std::array<char, kPhoneKeyLength> phone{};   // PackKey6(phone, 12)
  std::array<char, kNameKeyLength> name{};     // PackKey6(LastFirst name, 30)
  std::string_view PhoneKey() const { return {phone.data(), phone.size()}; }
  std::string_view NameKey() const { return {name.data(), name.size()}; }
};

// Record number i (0-based) of the workload; the same i gives the same
// record.  Phone numbers are unique for i < 10^10; names repeat.
Rec MakeRec(uint64_t i);

// The records 0..n-1, made once and kept, so that timed loops only store
// and find (both stores get the same prepared records).
const Rec& Workload(uint64_t i);
void PrepareWorkload(uint64_t n);

}  // namespace rbbench
