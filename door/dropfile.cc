#include "door/dropfile.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "common/config.h"
#include "door/bbs/activity_log.h"
#include "door/dropfile_text.h"
#include "door/run.h"
#include "door/shutdown.h"
#include "platform/dos_file.h"
#include "platform/dos_text.h"
#include "platform/process.h"

namespace door {
namespace {

constexpr std::string_view kDoorSys = "DOOR.SYS";
constexpr std::string_view kUserInfo = "USERINFO.DAT";
constexpr std::string_view kCallInfo = "CALLINFO.BBS";
constexpr std::string_view kColourDoorSys = "GR";
constexpr std::string_view kColourCallInfo = "COLOR";
constexpr std::size_t kUserInfoLevelLine = 12;
constexpr std::size_t kSeparatorWidth = 72;
constexpr std::string_view kUnableToFind = "Unable to find ";
constexpr std::string_view kUnableToRead = "Unable to read ";

using Lines = std::vector<std::string>;

// One line of a drop file and what it fills.
struct FieldRule {
  std::size_t line;
  std::function<void(CallerInfo&, const std::string&)> fill;
};

// Reads dir's file into its first maxLines lines, each cut to a field's
// length; false when it does not exist.  Any other failure (a name that is
// not a regular file included) is an I/O error stop.
bool ReadLines(std::string_view dir, std::string_view name, std::size_t maxLines, Lines* lines) {
  const std::string path = JoinDropPath(dir, name);
  plat::DosErr err = plat::DosReadTextLines(path, kMaxField, maxLines, lines);
  // A missing directory counts as a missing file, so the sysop is told which file was wanted
  // instead of getting a bare I/O error stop.
  if (err == plat::kDosFileNotFound || err == plat::kDosPathNotFound) return false;
  if (err != plat::kDosOk) plat::RunTimeError(err, plat::DosFailureText("reading", path, err));
  return true;
}

std::optional<DropFileFault> ReadWithRules(std::string_view dir, std::string_view name,
                                           const std::vector<FieldRule>& rules, CallerInfo& ci) {
  Lines lines;
  std::size_t last = 0;
  for (const FieldRule& r : rules) last = std::max(last, r.line);
  if (!ReadLines(dir, name, last, &lines)) return DropFileFault{std::string(name), ""};
  if (lines.empty()) return DropFileFault{std::string(name), "the file is empty"};
  if (lines.size() < last) {
    return DropFileFault{std::string(name), "it ends after line " + std::to_string(lines.size()) +
                                                ", the door reads " + std::to_string(last)};
  }
  for (const FieldRule& r : rules) r.fill(ci, LineOf(lines, r.line));
  return std::nullopt;
}

// Keeps the text as well as its number. A level that is not a number, such as a profile name,
// gives LEVEL 0, and 65546 wraps to 10.
void SetLevel(CallerInfo& ci, const std::string& s) {
  ci.LEVELSTR = s;
  ci.LEVEL = static_cast<uint16_t>(NumberOf(s));
}

}  // namespace

std::optional<DropFileFault> ReadDoorSys(std::string_view catPath, CallerInfo& ci) {
  static const std::vector<FieldRule> rules = {
      {1, [](CallerInfo& c, const std::string& s) { c.COMPORT = PortOf(s); }},
      {4, [](CallerInfo& c, const std::string& s) { c.NODEID = NumberOf(s); }},
      {5, [](CallerInfo& c, const std::string& s) {
         c.BAUDRATE = static_cast<uint16_t>(NumberOf(s)); }},
      {10, [](CallerInfo& c, const std::string& s) { c.USERNAME = s; }},
      {11, [](CallerInfo& c, const std::string& s) { c.WHEREFROM = s; }},
      {12, [](CallerInfo& c, const std::string& s) { c.PHONENUM = s; }},
      {14, [](CallerInfo& c, const std::string& s) { c.PASSWORD = s; }},
      {15, SetLevel},
      {20, [](CallerInfo& c, const std::string& s) { c.COLOR = s == kColourDoorSys; }},
      {26, [](CallerInfo& c, const std::string& s) { c.RECNUM = NumberOf(s); }},
  };
  return ReadWithRules(catPath, kDoorSys, rules, ci);
}

std::optional<DropFileFault> ReadUserInfo(std::string_view catPath, CallerInfo& ci) {
  static const std::vector<FieldRule> rules = {
      {kUserInfoLevelLine, [](CallerInfo& c, const std::string& s) { c.LEVELSTR = s; }},
  };
  return ReadWithRules(catPath, kUserInfo, rules, ci);
}

std::optional<DropFileFault> ReadCallInfo(std::string_view catPath, CallerInfo& ci) {
  static const std::vector<FieldRule> rules = {
      {1, [](CallerInfo& c, const std::string& s) { c.USERNAME = s; }},
      {4, SetLevel},
      {6, [](CallerInfo& c, const std::string& s) { c.COLOR = s == kColourCallInfo; }},
      {7, [](CallerInfo& c, const std::string& s) { c.PASSWORD = s; }},
      {8, [](CallerInfo& c, const std::string& s) { c.RECNUM = NumberOf(s); }},
      {17, [](CallerInfo& c, const std::string& s) { c.PHONENUM = s; }},
      {29, [](CallerInfo& c, const std::string& s) { c.COMPORT = PortOf(s); }},
      {31, [](CallerInfo& c, const std::string& s) {
         c.BAUDRATE = static_cast<uint16_t>(NumberOf(s)); }},
      {35, [](CallerInfo& c, const std::string& s) { c.NODEID = NumberOf(s); }},
  };
  return ReadWithRules(catPath, kCallInfo, rules, ci);
}

std::optional<DropFileFault> ReadDropFiles(bool wildcat3, std::string_view catPath,
                                           CallerInfo& ci) {
  ClearCaller(ci);
  if (wildcat3) {
    if (auto fault = ReadDoorSys(catPath, ci)) return fault;
    return ReadUserInfo(catPath, ci);
  }
  return ReadCallInfo(catPath, ci);
}

CallerInfo LoadDropFile(Run& run) {
  const rb::RBCFGREC& cfg = run.cfg;
  CallerInfo ci;
  if (const auto fault = ReadDropFiles(cfg.BOARDTYPE == rb::BBSTYPE::WC3X, cfg.CATPATH, ci)) {
    // Joined without a separator, exactly as the sysop will read it.
    const std::string path = cfg.CATPATH + fault->file;
    const std::string text = fault->why.empty()
                                 ? std::string(kUnableToFind) + path
                                 : std::string(kUnableToRead) + path + ": " + fault->why;
    run.console.SysopLine(text);
    LogIndented(run.log, text);
    if (!fault->why.empty()) plat::NoteAtExit("rbdoor: " + path + ": " + fault->why);
    EndRun(run, kExitNoDropFile);
  }
  run.log.NODEID = ci.NODEID;
  WriteLog(run.log, std::string(kSeparatorWidth, '*'));
  LogIndented(run.log, ci.USERNAME + " entered RB with Phone Number = " + ci.PHONENUM);
  return ci;
}

}  // namespace door
