// The configuration record RBCFG.DAT: the sysop's settings for the whole
// system, one binary record per file.  RBDOOR and RBUSER read the current
// layout RBCFGREC (2,862 bytes); DUMPCFG reads the previous layout RBCFGREC1
// (2,595 bytes).  Our programs never write RBCFG.DAT except the rbcfg tool.
//
// The byte layout (every offset, type and size) is defined once, in the
// field tables of config_layout.h; decode() and encode() are driven by them.
//
// Encodings: integers little-endian; string[n] = one length byte + n
// character bytes, of which only the first `length` count; Boolean = one
// byte, 0 false, anything else true; enumeration = one byte, the ordinal.
//
// Invariants of a decoded record:
//  * every string holds at most its declared maximum (kMax* below); a length
//    byte above the maximum in the file is clamped to the maximum;
//  * enumeration members may hold any byte 0..255 as read (out-of-range
//    values are kept so that they survive a re-encode and can be shown);
//  * RESERVED and BLANK hold the file's bytes as read and are written back
//    unchanged by encode().
// encode() writes zero bytes after the used part of every string, cuts a
// string longer than its maximum to the maximum, and writes 1 for a true
// Boolean.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rb {

inline constexpr std::size_t kCfgRecSize = 2862;   // RBCFGREC
inline constexpr std::size_t kCfgRec1Size = 2595;  // RBCFGREC1
inline constexpr const char* kCfgFileName = "RBCFG.DAT";

inline constexpr std::size_t kNumPrefixes = 200;    // VALIDPREFIXES, TOLLCALL
inline constexpr std::size_t kNumInvalidAreas = 10; // INVALIDAREA
inline constexpr std::size_t kNumAreaCodes = 11;    // AREACODE; row 1 = own
inline constexpr std::size_t kNumLevelRows = 10;    // SECLEV, REVALLEV
inline constexpr std::size_t kReservedSize = 8;     // 2 x 32-bit, not used
inline constexpr std::size_t kBlankSize = 124;      // RBCFGREC tail
inline constexpr std::size_t kBlank1Size = 128;     // RBCFGREC1 tail

// Declared string maxima.
inline constexpr std::size_t kMaxName = 40;   // BOARDNAME, INITSTRING
inline constexpr std::size_t kMaxPath80 = 80; // CATPATH, USERPATH
inline constexpr std::size_t kMaxPath = 255;  // DATPATH, SCRPATH
inline constexpr std::size_t kMaxLevel = 10;  // UPGRADELEVEL, LDLEVEL, REQUPLEV, level names
inline constexpr std::size_t kMaxACode = 3;   // ACODE
inline constexpr std::size_t kMaxTimeLeft = 3;// TIMELEFT

// How the door opens the BBS's own keyed-record databases.
enum class PTYPE : uint8_t { NONE = 0, PARTIAL = 1, FULL = 2 };
// Network kind for file locking.
enum class NETTYPE : uint8_t { MNET = 0, CBNET = 1, MOS386 = 2, NO = 3, NOV = 4 };
// The BBS.
enum class BBSTYPE : uint8_t { PROBOARD = 0, WC2X = 1, WC3X = 2 };

// One range row (low, high, inclusive) of VALIDPREFIXES / INVALIDAREA.
// An unused row is 0, 0.
struct RANGEREC {
  int16_t LOW = 0;
  int16_t HIGH = 0;
  bool operator==(const RANGEREC&) const = default;
};

// A local area code (5 bytes).
struct ACODEREC {
  std::string ACODE;   // three digits as text; empty = unused row
  bool METRO = false;  // neighbouring code dialled locally; ignored on row 1
  bool operator==(const ACODEREC&) const = default;
};

// One row of a Wildcat! 3.x level mapping, current layout (41 bytes).
struct SECLEVREC {
  std::string OLDLEVSTR;    // present profile name, upper case
  std::string NEWLEVSTR;    // profile after verification
  std::string LDNEWLEVSTR;  // profile after verification, long distance
  std::string TIMELEFT;     // three characters for USERINFO.DAT line 8
  uint16_t EXPIREDATE = 0;  // days to the expiration date; 0 = leave it
  uint16_t EXTRADAYS = 0;   // days to the second date; 0 = leave it
  bool operator==(const SECLEVREC&) const = default;
};

// One level row of the previous layout (28 bytes).
struct SECLEVREC1 {
  std::string OLDLEVSTR;
  std::string NEWLEVSTR;
  std::string TIMELEFT;
  uint16_t EXPIREDATE = 0;
  bool operator==(const SECLEVREC1&) const = default;
};

// Offsets 0 to 1905, the same in both layouts.
struct CfgCommon {
  std::array<RANGEREC, kNumPrefixes> VALIDPREFIXES{};  // local exchange prefixes
  std::array<bool, kNumPrefixes> TOLLCALL{};           // per VALIDPREFIXES row
  std::array<RANGEREC, kNumInvalidAreas> INVALIDAREA{};
  std::string BOARDNAME;
  std::string INITSTRING;  // modem init; empty = none
  std::string CATPATH;     // drop files
  std::string USERPATH;    // BBS user database
  std::array<ACODEREC, kNumAreaCodes> AREACODE{};
  std::string UPGRADELEVEL;
  std::string LDLEVEL;
  PTYPE PROTTYPE = PTYPE::NONE;
  std::array<uint8_t, kReservedSize> RESERVED{};  // kept as read
  bool SATSUN = false;
  bool DISCONNECT = false;
  bool LONGDIST = false;
  uint16_t LOWTIME = 0;  // hour; only the low byte is used
  uint16_t HITIME = 0;   // hour; only the low byte is used
  NETTYPE NETWORK = NETTYPE::MNET;
  std::string DATPATH;   // RBDATA and the activity logs
  int16_t DAYSTOMEMO = 0;
  std::string SCRPATH;   // screen files
  BBSTYPE BOARDTYPE = BBSTYPE::PROBOARD;
  bool CTS = false;
  bool SENDATZ = false;
  std::string REQUPLEV;
  bool operator==(const CfgCommon&) const = default;
};

using CfgBytes = std::array<uint8_t, kCfgRecSize>;
using CfgBytes1 = std::array<uint8_t, kCfgRec1Size>;

// RBCFGREC, the current layout (2,862 bytes).
struct RBCFGREC : CfgCommon {
  std::array<SECLEVREC, kNumLevelRows> SECLEV{};   // first verifications
  bool SUPPORTZONE = false;
  std::array<SECLEVREC, kNumLevelRows> REVALLEV{}; // reverifications
  bool ADD_PHONE = false;
  bool GOTCHA_MSG = false;
  bool VERIFY_MSG = false;
  uint16_t LD_RETRIES = 0;
  uint16_t LOCAL_RETRIES = 0;
  uint16_t DIAL_WAIT = 0;    // seconds
  uint16_t SCREEN_WAIT = 0;  // seconds
  std::array<uint8_t, kBlankSize> BLANK{};  // kept as read

  // Never fails: every byte pattern is a record.  `mended`, when given,
  // receives the number of length bytes clamped to their maximum.
  static RBCFGREC decode(const CfgBytes& bytes, int* mended = nullptr);
  CfgBytes encode() const;
  bool operator==(const RBCFGREC&) const = default;
};

// RBCFGREC1, the previous layout (2,595 bytes).
struct RBCFGREC1 : CfgCommon {
  std::array<SECLEVREC1, kNumLevelRows> SECLEV{};
  bool SUPPORTZONE = false;
  std::array<SECLEVREC1, kNumLevelRows> REVALLEV{};
  std::array<uint8_t, kBlank1Size> BLANK{};  // kept as read

  static RBCFGREC1 decode(const CfgBytes1& bytes, int* mended = nullptr);
  CfgBytes1 encode() const;
  bool operator==(const RBCFGREC1&) const = default;
};

}  // namespace rb
