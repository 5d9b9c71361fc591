// RBDATA, the verified-phone database: its file-set definition, the record
// layouts (current and previous) and the two keys.  RBDOOR, RBUSER and CVTRB
// all build RBDATA from these definitions.
//
// Current record, 61 bytes (integers little-endian, strings = length byte +
// the declared number of character bytes, only `length` of them count):
//
//   offset size field
//        0    4 status word     0 in an active record (free-chain link when
//                               deleted)
//        4    4 reserved        0
//        8   13 PHONENUMBER     string[12], "999-999-9999"
//       21   36 NAME            string[35], the caller's name as the BBS has it
//       57    2 count           RBDOOR writes 1; carried over, never read
//       59    2 date verified   low 16 bits of the day number (1 Jan 1600 = 0)
//
// Previous record, 57 bytes (read by CVTRB only):
//
//        0    4 status word
//        4   13 PHONENUMBER     string[12]
//       17   36 NAME            string[35]
//       53    2 count
//       55    2 date verified
//
// Keys: key 1 = PackKey6(PHONENUMBER, 12), unique; key 2 = PackKey6 of the
// reordered upper-case name (NameKeyText), 30 bytes, duplicates allowed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/engine.h"

namespace rb {

inline constexpr const char* kRbdataName = "RBDATA";  // joined to DATPATH
inline constexpr const char* kRbdataDataFile = "RBDATA.DAT";

inline constexpr int32_t kRbdataRecLen = 61;
inline constexpr int32_t kRbdataOldRecLen = 57;
inline constexpr uint16_t kRbdataKeyCount = 2;
inline constexpr uint16_t kPhoneKey = 1;
inline constexpr uint16_t kNameKey = 2;
inline constexpr uint8_t kPhoneKeyLen = 12;
inline constexpr uint8_t kNameKeyLen = 30;
inline constexpr std::size_t kMaxPhone = 12;   // PHONENUMBER string[12]
inline constexpr std::size_t kMaxRbName = 35;  // NAME string[35]
inline constexpr std::size_t kMaxNameKeyText = 40;  // characters kept for key 2

// Offsets of the current layout.
inline constexpr std::size_t kRecStatus = 0;
inline constexpr std::size_t kRecReserved = 4;
inline constexpr std::size_t kRecPhone = 8;
inline constexpr std::size_t kRecName = 21;
inline constexpr std::size_t kRecCount = 57;
inline constexpr std::size_t kRecDate = 59;
// Offsets of the previous layout.
inline constexpr std::size_t kOldStatus = 0;
inline constexpr std::size_t kOldPhone = 4;
inline constexpr std::size_t kOldName = 17;
inline constexpr std::size_t kOldCount = 53;
inline constexpr std::size_t kOldDate = 55;

using RbdataBytes = std::array<uint8_t, kRbdataRecLen>;
using RbdataOldBytes = std::array<uint8_t, kRbdataOldRecLen>;

// A decoded record.  Invariant: PHONENUMBER and NAME hold at most kMaxPhone
// and kMaxRbName characters (Encode cuts them, Decode clamps the length byte).
struct RBDATAREC {
  int32_t STATUS = 0;
  std::string PHONENUMBER;
  std::string NAME;
  uint16_t COUNT = 0;
  uint16_t DATEVERIFIED = 0;
};

// Encode writes all 61 bytes: zeros in the reserved bytes and after the used
// part of both strings.
RbdataBytes EncodeRbdata(const RBDATAREC& rec);
RBDATAREC DecodeRbdata(const uint8_t* bytes);   // kRbdataRecLen bytes
RBDATAREC DecodeRbdataOld(const uint8_t* bytes);  // kRbdataOldRecLen bytes

// The name reordered for key 2: upper case; with a blank, the text after the
// last blank, one blank, the text before it; cut to 40 characters.
std::string NameKeyText(std::string_view name);

// The key strings as the engine stores them.
std::string PhoneKey(std::string_view phone);  // 12 bytes
std::string NameKey(std::string_view name);    // 30 bytes

// Key 1: length 12, unique; key 2: length 30, duplicates allowed.
isam::KeySpecs RbdataKeySpecs();

// The key builder of both keys: PhoneKey for key 1, NameKey for key 2, of a
// kRbdataRecLen-byte record.
std::string RbdataKey(const uint8_t* record, int k);

// True for an open set of RBDATA's geometry: 61-byte records, key 1 of 12
// bytes unique, key 2 of 30 bytes with duplicates.
bool HasRbdataLayout(isam::FileSet fs);

// The integrity check (isam::CheckFileSet) and, for a set of RBDATA's layout
// that passes it, the check of its keys against its records
// (isam::CheckKeysMatchRecords with RbdataKey).  One line per problem;
// empty when the set is sound.
std::vector<std::string> CheckFileSetAndKeys(isam::FileSet fs);
// The same, and for a BBS user file named setName (USERFILE, ALLUSERS,
// PROUSERS: common/bbs_user_keys.h) that passes the integrity check, the
// keys of it that its records give checked against them.
std::vector<std::string> CheckFileSetAndKeys(isam::FileSet fs, std::string_view setName);

}  // namespace rb
