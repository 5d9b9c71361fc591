// The USERINFO.DAT rewrite after a Wildcat! 3.x verification (dropfile.h).
#include <algorithm>
#include <string>
#include <vector>

#include "door/bbs/activity_log.h"
#include "door/dropfile.h"
#include "door/dropfile_text.h"
#include "door/run.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/dos_text.h"
#include "platform/process.h"

namespace door {
namespace {

constexpr std::string_view kUserInfo = "USERINFO.DAT";
constexpr std::string_view kUserInfoTemp = "USERINFO.$$$";
constexpr std::size_t kUserInfoTimeLine = 8;
constexpr std::size_t kUserInfoLevelLine = 12;
constexpr std::string_view kUnableToFind = "Unable to find ";
constexpr uint16_t kWriteChunk = 0x8000;
constexpr std::string_view kLineEnd = "\r\n";

using plat::CheckIo;

// Creates path (replacing it) and writes text to it; I/O error stop on
// failure, a short write included (disk full).
void WriteWholeFile(const std::string& path, std::string_view text) {
  plat::DosFile f;
  CheckIo(f.Create(path, 0), "creating " + path);
  const plat::DosHandle h = f.get();
  while (!text.empty()) {
    const uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(text.size(), kWriteChunk));
    uint16_t put = 0;
    CheckIo(plat::DosWrite(h, text.data(), n, &put), "writing " + path);
    if (put != n) plat::RunTimeError(plat::kRtDiskWrite, "writing " + path);
    text.remove_prefix(n);
  }
  CheckIo(plat::DosCommit(h), "writing " + path);
  CheckIo(f.Close(), "closing " + path);
}

// The new USERINFO.DAT text: line 8 and line 12 replaced, at least 12 lines.
std::string RewrittenUserInfo(const std::vector<std::string>& old, const CallerInfo& ci) {
  std::string out;
  const std::size_t count = std::max(old.size(), kUserInfoLevelLine);
  for (std::size_t n = 1; n <= count; ++n) {
    if (n == kUserInfoTimeLine) out += ci.TIMELEFT;
    else if (n == kUserInfoLevelLine) out += ci.NEWLEVSTR;
    else out += LineOf(old, n);
    out += kLineEnd;
  }
  return out;
}

}  // namespace

// Plain concatenation, as the sysop configured it.
std::string UserInfoName(std::string_view catPath) {
  return std::string(catPath) + std::string(kUserInfo);
}

std::string UserInfoTempName(std::string_view catPath) {
  return std::string(catPath) + std::string(kUserInfoTemp);
}

bool WriteNewUserInfo(Run& run, std::string_view catPath, const CallerInfo& ci) {
  const std::string path = UserInfoName(catPath);
  if (!plat::DosExists(path)) {
    const std::string text = std::string(kUnableToFind) + path;
    run.console.SysopLine(text);
    LogIndented(run.log, text);
    return false;
  }
  std::vector<std::string> lines;
  const plat::DosErr read = plat::DosReadTextLines(path, kMaxField, std::string::npos, &lines);
  CheckIo(read, plat::DosFailureText("reading", path, read));
  WriteWholeFile(UserInfoTempName(catPath), RewrittenUserInfo(lines, ci));
  return true;
}

plat::DosErr ReplaceUserInfo(std::string_view catPath) {
  // One rename replaces the old file: at no moment is USERINFO.DAT missing.
  return plat::DosReplace(UserInfoTempName(catPath), UserInfoName(catPath));
}

bool RewriteUserInfo(Run& run, std::string_view catPath, const CallerInfo& ci) {
  if (!WriteNewUserInfo(run, catPath, ci)) return false;
  CheckIo(ReplaceUserInfo(catPath), "renaming " + UserInfoTempName(catPath));
  return true;
}

}  // namespace door
