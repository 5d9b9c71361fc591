// Sample configurations for the tests: every field set to a value of its
// own, so that a field written to the wrong place or dropped shows.
#pragma once
#include <cstdint>
#include <string>

#include "common/config.h"

namespace rbtest {

// A current-layout record with varied values everywhere, text values as
// the text format can carry them (no leading blanks in the padded columns),
// host paths in lower case and TIMELEFT values short and empty among them;
// RESERVED and BLANK stay zero.
inline rb::RBCFGREC VariedCfg() {
  rb::RBCFGREC c;
  for (std::size_t i = 0; i < rb::kNumPrefixes; ++i) {
    c.VALIDPREFIXES[i] = {static_cast<int16_t>(100 + i), static_cast<int16_t>(-300 - 7 * i)};
    c.TOLLCALL[i] = (i % 3) == 1;
  }
  for (std::size_t i = 0; i < rb::kNumInvalidAreas; ++i) {
    c.INVALIDAREA[i] = {static_cast<int16_t>(i * 1111), static_cast<int16_t>(32767 - i)};
  }
  c.BOARDNAME = "The Ringback Test : Node Room  ";  // ends in blanks, holds " : "
  c.INITSTRING = "ATZ&F1E0V1X4";
  c.CATPATH = "C:\\WC30\\NODE";
  c.USERPATH = "D:\\WCDATA\\";
  for (std::size_t i = 0; i < rb::kNumAreaCodes; ++i) {
    c.AREACODE[i] = {std::to_string(301 + i * 37), i % 2 == 0};
  }
  c.AREACODE[10].ACODE = "7";  // a short code
  c.UPGRADELEVEL = "VERIFIED10";
  c.LDLEVEL = "LD";
  c.PROTTYPE = rb::PTYPE::FULL;
  c.SATSUN = true;
  c.DISCONNECT = false;
  c.LONGDIST = true;
  c.LOWTIME = 18;
  c.HITIME = 65535;
  c.NETWORK = rb::NETTYPE::NOV;
  c.DATPATH = std::string(250, 'D') + "\\RB\\";
  c.DAYSTOMEMO = -12345;
  c.SCRPATH = "/srv/bbs/screens/";
  c.BOARDTYPE = rb::BBSTYPE::WC3X;
  c.CTS = true;
  c.SENDATZ = true;
  c.REQUPLEV = "NEWBIE";
  for (std::size_t i = 0; i < rb::kNumLevelRows; ++i) {
    const std::string n = std::to_string(i);
    c.SECLEV[i] = {"OLD" + n, "NEW " + n, "LDNEW" + n, "0" + std::to_string(10 + i),
                   static_cast<uint16_t>(30 + i), static_cast<uint16_t>(1000 + i)};
    c.REVALLEV[i] = {"REV" + n, "AGAIN" + n, "LDAGAIN" + n + "XX", "9" + std::to_string(10 + i),
                     static_cast<uint16_t>(65535 - i), static_cast<uint16_t>(i)};
  }
  c.SECLEV[3].TIMELEFT = "5";
  c.REVALLEV[4].TIMELEFT.clear();
  c.SUPPORTZONE = true;
  c.ADD_PHONE = true;
  c.GOTCHA_MSG = false;
  c.VERIFY_MSG = true;
  c.LD_RETRIES = 5;
  c.LOCAL_RETRIES = 123;
  c.DIAL_WAIT = 60;
  c.SCREEN_WAIT = 2;
  return c;
}

// A previous-layout record as a sysop might have it, with the documented
// examples in it: prefix row 3 555-559 toll, level row 1 NEW to USER with
// TIMELEFT 60 and EXPIREDATE 30, LOWTIME 18, HITIME 6, prefix values -5 and
// 1000, a TIMELEFT of 5 and an empty one.
inline rb::RBCFGREC1 PopulatedOldCfg() {
  rb::RBCFGREC1 c;
  c.VALIDPREFIXES[0] = {200, 299};
  c.VALIDPREFIXES[1] = {-5, 1000};
  c.VALIDPREFIXES[2] = {555, 559};
  c.TOLLCALL[2] = true;
  c.INVALIDAREA[1] = {900, 999};
  c.BOARDNAME = "The Callback Board";
  c.INITSTRING = "ATZ";
  c.CATPATH = "c:\\wc30\\node1\\";
  c.USERPATH = "C:\\Wc30\\";
  c.AREACODE[0] = {"316", false};
  c.AREACODE[1] = {"620", true};
  c.AREACODE[2] = {"7", false};
  c.UPGRADELEVEL = "20";
  c.LDLEVEL = "15";
  c.PROTTYPE = rb::PTYPE::PARTIAL;
  c.SATSUN = true;
  c.LONGDIST = true;
  c.LOWTIME = 18;
  c.HITIME = 6;
  c.NETWORK = rb::NETTYPE::NO;
  c.DATPATH = "c:\\rb\\data\\";
  c.DAYSTOMEMO = 30;
  c.SCRPATH = "c:\\rb\\screens\\";
  c.BOARDTYPE = rb::BBSTYPE::WC3X;
  c.CTS = true;
  c.SENDATZ = true;
  c.REQUPLEV = "10";
  c.SECLEV[0] = {"NEW", "USER", "60", 30};
  c.SECLEV[1] = {"GUEST", "MEMBER", "5", 365};
  c.SECLEV[2] = {"LONGNAME10", "X", "", 1000};
  c.REVALLEV[0] = {"USER", "USER", "120", 0};
  c.SUPPORTZONE = true;
  return c;
}

}  // namespace rbtest
