/*
 * Makes the benchmark's records from their numbers alone, so that each store gets identical data.
 * MakeRec scrambles the number into a phone and a name, packs both as keys and lays out the record
 * bytes. PrepareWorkload appends such records to one shared vector before the clocks start, and
 * Workload only indexes it, so preparation has to come first.
 */
#include "rbdata_workload.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "isam/engine.h"

namespace rbbench {
namespace {

constexpr uint64_t kPhones = 10000000000ull;  // ten digits
constexpr uint64_t kScramble = 2654435761ull;  // odd, not a multiple of 5: a bijection mod 10^10

// MakeRec takes remainders by 50 and 20, the lengths of these two lists, so a change here needs
// one there.
const char* const kLast[] = {
    "SMITH", "JONES", "BROWN", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR", "ANDERSON",
    "THOMAS", "JACKSON", "WHITE", "HARRIS", "MARTIN", "THOMPSON", "GARCIA", "MARTINEZ",
    "ROBINSON", "CLARK", "RODRIGUEZ", "LEWIS", "LEE", "WALKER", "HALL", "ALLEN", "YOUNG",
    "KING", "WRIGHT", "LOPEZ", "HILL", "SCOTT", "GREEN", "ADAMS", "BAKER", "NELSON", "CARTER",
    "MITCHELL", "PEREZ", "ROBERTS", "TURNER", "PHILLIPS", "CAMPBELL", "PARKER", "EVANS",
    "EDWARDS", "COLLINS", "STEWART", "SANCHEZ", "MORRIS", "ROGERS"};
const char* const kFirst[] = {"JAMES", "MARY", "JOHN", "PATRICIA", "ROBERT", "LINDA",
                              "MICHAEL", "BARBARA", "WILLIAM", "ELIZABETH", "DAVID", "JENNIFER",
                              "RICHARD", "MARIA", "CHARLES", "SUSAN", "JOSEPH", "MARGARET",
                              "THOMAS", "DOROTHY"};

}  // namespace

Rec MakeRec(uint64_t i) {
  Rec r;
  // Record 1 gives 2654435761, printed as 265-443-5761.
  const uint64_t phone = (i % kPhones) * kScramble % kPhones;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u-%03u-%04u", static_cast<unsigned>(phone / 10000000),
                static_cast<unsigned>(phone / 10000 % 1000), static_cast<unsigned>(phone % 10000));
  // Separate bit ranges of the product choose the last name, first name and initial; record 0
  // gives SMITH JAMES A.
  const uint64_t h = i * 0x9E3779B97F4A7C15ull;
  char name[48];
  std::snprintf(name, sizeof name, "%s %s %c", kLast[(h >> 20) % 50], kFirst[(h >> 40) % 20],
                static_cast<char>('A' + (h >> 8) % 26));
  const std::string phoneKey = isam::PackKey6(digits, kPhoneKeyLength);
  const std::string nameKey = isam::PackKey6(name, kNameKeyLength);
  // Copies the full key length however short the text is, so PackKey6 must return at least that
  // many bytes.
  std::memcpy(r.phone.data(), phoneKey.data(), kPhoneKeyLength);
  std::memcpy(r.name.data(), nameKey.data(), kNameKeyLength);
  // Record: status word 0, phone as a string[12], name as a string[43].
  r.bytes[4] = 12;
  std::memcpy(&r.bytes[5], digits, 12);
  const size_t n = std::strlen(name);
  r.bytes[17] = static_cast<uint8_t>(n);
  std::memcpy(&r.bytes[18], name, n);
  return r;
}

namespace {
std::vector<Rec>& Prepared() {
  static std::vector<Rec> recs;
  return recs;
}
}  // namespace

// Only ever adds: a smaller n changes nothing. Growing may invalidate references from Workload.
void PrepareWorkload(uint64_t n) {
  std::vector<Rec>& recs = Prepared();
  recs.reserve(n);
  for (uint64_t i = recs.size(); i < n; ++i) recs.push_back(MakeRec(i));
}

// Unchecked: i must be below the largest n prepared.
const Rec& Workload(uint64_t i) { return Prepared()[i]; }

}  // namespace rbbench
