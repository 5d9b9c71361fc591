// The byte layout of RBCFG.DAT, as tables of fields.  These tables are the
// only description of the layout: RBCFGREC::decode/encode and
// RBCFGREC1::decode/encode walk them (config_layout.cc), and a test holds
// them against the documented offsets.
//
// RBCFGREC, current layout, 2,862 bytes:
//    0 VALIDPREFIXES 200 x (low, high) signed 16-bit      800
//  800 TOLLCALL      200 x Boolean                        200
// 1000 INVALIDAREA    10 x (low, high) signed 16-bit       40
// 1040 BOARDNAME     string[40]                            41
// 1081 INITSTRING    string[40]                            41
// 1122 CATPATH       string[80]                            81
// 1203 USERPATH      string[80]                            81
// 1284 AREACODE       11 x ACODEREC                        55
// 1339 UPGRADELEVEL  string[10]                            11
// 1350 LDLEVEL       string[10]                            11
// 1361 PROTTYPE      PTYPE                                  1
// 1362 (reserved)    2 x 32-bit                             8
// 1370 SATSUN, 1371 DISCONNECT, 1372 LONGDIST  Boolean      1 each
// 1373 LOWTIME, 1375 HITIME  unsigned 16-bit                2 each
// 1377 NETWORK       NETTYPE                                1
// 1378 DATPATH       string[255]                          256
// 1634 DAYSTOMEMO    signed 16-bit                          2
// 1636 SCRPATH       string[255]                          256
// 1892 BOARDTYPE     BBSTYPE                                1
// 1893 CTS, 1894 SENDATZ  Boolean                           1 each
// 1895 REQUPLEV      string[10]                            11
// 1906 SECLEV         10 x SECLEVREC (41)                 410
// 2316 SUPPORTZONE   Boolean                                1
// 2317 REVALLEV       10 x SECLEVREC (41)                 410
// 2727 ADD_PHONE, 2728 GOTCHA_MSG, 2729 VERIFY_MSG  Boolean 1 each
// 2730 LD_RETRIES, 2732 LOCAL_RETRIES, 2734 DIAL_WAIT,
// 2736 SCREEN_WAIT   unsigned 16-bit                        2 each
// 2738 BLANK                                              124
//
// RBCFGREC1, previous layout, 2,595 bytes: offsets 0-1905 as above, then
// 1906 SECLEV 10 x SECLEVREC1 (28) 280, 2186 SUPPORTZONE 1,
// 2187 REVALLEV 10 x SECLEVREC1 280, 2467 BLANK 128.
//
// ACODEREC (5):   0 ACODE string[3], 4 METRO Boolean.
// SECLEVREC (41): 0 OLDLEVSTR string[10], 11 NEWLEVSTR string[10],
//                 22 LDNEWLEVSTR string[10], 33 TIMELEFT string[3],
//                 37 EXPIREDATE u16, 39 EXTRADAYS u16.
// SECLEVREC1 (28): 0 OLDLEVSTR, 11 NEWLEVSTR, 22 TIMELEFT string[3],
//                 26 EXPIREDATE u16.
// RANGEREC (4):   0 LOW s16, 2 HIGH s16.
#pragma once
#include <cstdint>
#include <span>

namespace rb {

// What a field holds; a row kind is an array of the named sub-record.
enum class FieldKind : uint8_t {
  kRangeRows,    // RANGEREC rows
  kBoolRows,     // Boolean per row
  kString,       // string[size - 1]
  kACodeRows,    // ACODEREC rows
  kSecLevRows,   // SECLEVREC rows
  kSecLev1Rows,  // SECLEVREC1 rows
  kEnum,         // one byte, the ordinal
  kBool,
  kUInt16,
  kInt16,
  kBytes,        // not interpreted; kept as read
};

struct FieldInfo {
  const char* name;
  uint16_t offset;  // from the start of the (sub-)record
  FieldKind kind;
  uint16_t size;    // bytes, all rows together
};

// Fields in file order, covering every byte exactly once.
std::span<const FieldInfo> CfgRecLayout();   // RBCFGREC
std::span<const FieldInfo> CfgRec1Layout();  // RBCFGREC1
std::span<const FieldInfo> ACodeLayout();    // ACODEREC
std::span<const FieldInfo> SecLevLayout();   // SECLEVREC
std::span<const FieldInfo> SecLev1Layout();  // SECLEVREC1
std::span<const FieldInfo> RangeLayout();    // RANGEREC

}  // namespace rb
