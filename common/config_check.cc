/*
 * Checks the fields of a loaded RBCFG.DAT record and describes in words what is wrong with them.
 * CheckCfgFields drives one Checker through the record; its methods append to a shared problems
 * vector, so the list follows the order of the calls. A program then passes that list to
 * FirstProblemIn to learn whether the fields it uses are affected. The record itself is not
 * changed.
 */
#include "common/config_check.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace rb {
namespace {

constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr std::string_view kNotInDirectories = "*?\"<>|";
constexpr int kHoursPerDay = 24;

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", b);
  return buf;
}

bool IsControl(uint8_t b) { return b < kFirstPrintable || b == kDelete; }

enum class Kind { kText, kDirectory, kShownText };

// What is wrong with a value, "" when nothing.  A text shown to callers
// (the board's name) may colour itself with ANSI sequences, so ESC is one
// of its characters.
std::string TextProblem(std::string_view s, Kind kind) {
  const bool directory = kind == Kind::kDirectory;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast matters where char is signed: byte 84h would be negative, compare below 20h and
    // count as a control character.
    const auto b = static_cast<uint8_t>(s[i]);
    // Counted from 1 for the reader: a bad byte at index 0 is "character 1".
    const std::string at = " (character " + std::to_string(i + 1) + ")";
    if (IsControl(b) && !(kind == Kind::kShownText && b == kEscape))
      return "holds the control character " + Hex(b) + at;
    if (directory && kNotInDirectories.find(s[i]) != std::string_view::npos)
      return "holds " + std::string(1, s[i]) + ", which no directory name holds" + at;
  }
  return "";
}

class Checker {
 public:
  std::vector<CfgProblem> problems;

  void Text(const char* key, const char* field, std::string_view value, Kind kind = Kind::kText) {
    if (const std::string p = TextProblem(value, kind); !p.empty()) Add(key, field, p);
  }
  template <class E>
  void Enum(const char* key, const char* field, E value, int count, const char* names) {
    const int v = static_cast<int>(value);
    // count is one more than the highest ordinal: with 3, the value 2 passes and 3 is reported.
    if (v >= count)
      Add(key, field, "is " + std::to_string(v) + ", not one of " + names + " (0 to " +
                          std::to_string(count - 1) + ")");
  }
  void Hour(const char* key, const char* field, uint16_t value) {
    // 0117h has low byte 17h, hour 23, and passes; 0018h is hour 24 and is reported.
    const int hour = value & 0xFF;  // only the low byte is used
    if (hour >= kHoursPerDay)
      Add(key, field, "is hour " + std::to_string(hour) + ", not 0 to 23");
  }
  void Levels(const char* key, const char* field, const std::array<SECLEVREC, kNumLevelRows>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SECLEVREC& r = rows[i];
      char row[32];
      // Rows are numbered from 1 with two digits: index 0 under "SEC_LEVEL_" becomes SEC_LEVEL_01.
      std::snprintf(row, sizeof row, "%s%02zu", key, i + 1);
      for (std::string_view v : {std::string_view(r.OLDLEVSTR), std::string_view(r.NEWLEVSTR),
                                 std::string_view(r.LDNEWLEVSTR), std::string_view(r.TIMELEFT)}) {
        if (const std::string p = TextProblem(v, Kind::kText); !p.empty()) {
          Add(row, field, p);
          // Leaves only the inner loop: a row gives at most one problem, and the rows after it are
          // still checked.
          break;
        }
      }
    }
  }

 private:
  void Add(const std::string& key, const char* field, const std::string& what) {
    // The field name is also stored alone because FirstProblemIn matches on it; all rows of a
    // level table share one.
    problems.push_back({field, key + " (" + field + "): " + what});
  }
};

}  // namespace

std::vector<CfgProblem> CheckCfgFields(const RBCFGREC& c) {
  Checker k;
  k.Text("BOARD_NAME", "BOARDNAME", c.BOARDNAME, Kind::kShownText);
  k.Text("DIAL_STRING", "INITSTRING", c.INITSTRING);
  k.Text("BBS_PATH", "CATPATH", c.CATPATH, Kind::kDirectory);
  k.Text("USER_DB_PATH", "USERPATH", c.USERPATH, Kind::kDirectory);
  for (std::size_t i = 0; i < c.AREACODE.size(); ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "LOCAL_AREA_%02zu", i + 1);
    k.Text(key, "AREACODE", c.AREACODE[i].ACODE);
  }
  k.Text("UP_LEVEL", "UPGRADELEVEL", c.UPGRADELEVEL);
  k.Text("LD_LEVEL", "LDLEVEL", c.LDLEVEL);
  // Count and names are written out by hand, so a value added to the enum must be added here too
  // or it is reported.
  k.Enum("PROT_TYPE", "PROTTYPE", c.PROTTYPE, 3, "NONE, PARTIAL, FULL");
  k.Hour("LOW_LD_TIME", "LOWTIME", c.LOWTIME);
  k.Hour("HI_LD_TIME", "HITIME", c.HITIME);
  k.Enum("NET_TYPE", "NETWORK", c.NETWORK, 5, "MSNET, CBISNET, MOS386, NONET, NOVELL");
  k.Text("RB_DB_PATH", "DATPATH", c.DATPATH, Kind::kDirectory);
  k.Text("RB_SCR_PATH", "SCRPATH", c.SCRPATH, Kind::kDirectory);
  k.Enum("BBS_TYPE", "BOARDTYPE", c.BOARDTYPE, 3, "PROBOAR, WC2X, WC3X");
  k.Text("REQ_UP_LEVEL", "REQUPLEV", c.REQUPLEV);
  k.Levels("SEC_LEVEL_", "SECLEV", c.SECLEV);
  k.Levels("RE_VAR_LEVEL_", "REVALLEV", c.REVALLEV);
  // A member is not moved implicitly on return; without std::move the vector would be copied.
  return std::move(k.problems);
}

// The order of problems decides, not that of fields. The pointer refers into the caller's vector,
// so it must not outlive or be kept across changes to it.
const CfgProblem* FirstProblemIn(const std::vector<CfgProblem>& problems,
                                 const std::vector<std::string>& fields) {
  for (const CfgProblem& p : problems)
    if (std::find(fields.begin(), fields.end(), p.field) != fields.end()) return &p;
  return nullptr;
}

}  // namespace rb
