/*
 * Builds the report as plain strings and then shows it on the local screen. TestReport clears the
 * screen, homes the cursor, passes the lines from ReportLines to the console's local output and
 * blocks until a key is read. ReportLines takes its level line from LevelTheCallbackGives, which
 * answers with text or a number by board type.
 */
#include "door/test_report.h"

#include <string_view>

#include "door/bbs/user_db.h"
#include "door/console/console.h"
#include "platform/ascii.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr uint8_t kReportAttr = 0x07;

std::string RightAligned(std::string_view label) {
  std::string s(label);
  // The 28-character phone label gets three spaces to reach 31. The test keeps the unsigned
  // subtraction from wrapping on a longer label, which comes back unpadded.
  if (s.size() < static_cast<std::size_t>(kReportLabelWidth)) {
    s.insert(0, kReportLabelWidth - s.size(), ' ');
  }
  return s;
}

std::string YesOrNo(bool b) { return b ? "YES" : "NO "; }

}  // namespace

bool DumpRequested(const std::vector<std::string>& args) {
  return args.size() >= 2 && plat::AsciiUpper(args[1]) == "/U";
}

std::string LevelTheCallbackGives(const rb::RBCFGREC& cfg, const CallerInfo& ci) {
  if (cfg.BOARDTYPE == rb::BBSTYPE::WC3X) return ci.NEWLEVSTR;
  // NewLevel is handed only the long-distance flag; no name or record number is filled in.
  VerifiedCaller v;
  v.longDistance = ci.IsLongDistance();
  return std::to_string(NewLevel(cfg, v));
}

std::vector<std::string> ReportLines(const rb::RBCFGREC& cfg, const CallerInfo& ci, bool dump) {
  std::vector<std::string> lines = {
      RightAligned("The Users Phone Number is : ") + ci.PHONENUM,
      RightAligned("Ringback would call : ") + ci.DIALNUM,
      RightAligned("The Users new level would be : ") + LevelTheCallbackGives(cfg, ci),
      "",
  };
  // The empty fourth line stays either way, setting off the prompt or the dump.
  if (!dump) return lines;
  // The password becomes one asterisk per character, so five letters give five asterisks and the
  // text stays off the screen.
  const std::pair<const char*, std::string> fields[] = {
      {"USERNAME  : ", ci.USERNAME},
      {"WHEREFROM : ", ci.WHEREFROM},
      {"PHONENUM  : ", ci.PHONENUM},
      {"PASSWORD  : ", std::string(ci.PASSWORD.size(), '*')},
      {"COLOR     : ", YesOrNo(ci.COLOR)},
      {"LEVEL     : ", std::to_string(ci.LEVEL)},
      {"LEVELSTR  : ", ci.LEVELSTR},
      {"NEWLEV    : ", std::to_string(ci.NEWLEV)},
      {"NEWLEVSTR : ", ci.NEWLEVSTR},
      {"COMPORT   : ", std::to_string(ci.COMPORT)},
      {"NODEID    : ", std::to_string(ci.NODEID)},
      {"BAUDRATE  : ", std::to_string(ci.BAUDRATE)},
      {"RECNUM    : ", std::to_string(ci.RECNUM)},
      {"DIALNUM   : ", ci.DIALNUM},
      {"METRO     : ", YesOrNo(ci.METRO)},
      {"LLD       : ", YesOrNo(ci.LLD)},
      {"LD        : ", YesOrNo(ci.LD)},
      {"PREFIXPOS : ", std::to_string(ci.PREFIXPOS)},
      {"TOLL      : ", YesOrNo(ci.TOLL)},
      {"BADAREA   : ", YesOrNo(ci.BADAREA)},
  };
  for (const auto& [label, value] : fields) lines.push_back(label + value);
  return lines;
}

void TestReport(Console& con, const rb::RBCFGREC& cfg, const CallerInfo& ci, bool dump) {
  plat::Screen& scr = plat::TheScreen();
  scr.Clear(kReportAttr);
  scr.SetCursor(0, 0);
  for (const std::string& line : ReportLines(cfg, ci, dump)) con.LocalLine(line);
  con.LocalStr("Press Any key to continue");
  // Flushed before the wait, so the prompt is showing while ReadKey blocks.
  scr.Flush();
  scr.ReadKey();
}

}  // namespace door
