#include "door/bbs/activity_log.h"

#include <string>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/process.h"

namespace door {
namespace {

inline constexpr const char* kLogPrefix = "RBLOG.";
inline constexpr const char* kLineEnd = "\r\n";
inline constexpr uint8_t kFirstPrintable = 0x20;
inline constexpr uint8_t kDelete = 0x7F;
// Writing to the log: write access, others may read it at the same time.
inline constexpr uint8_t kLogOpenMode = plat::kAccessWrite | plat::kShareDenyNone;

[[noreturn]] void LogFailed(plat::DosErr e, const std::string& name) {
  plat::RunTimeError(e, "activity log " + name);
}

// Opens the file for appending: the existing file positioned at its end, or
// a new one.
plat::DosFile OpenForAppend(const std::string& name) {
  plat::DosFile f;
  plat::DosErr e = f.Open(name, kLogOpenMode);
  // Only a missing file is created; another open error goes to LogFailed below.
  if (e == plat::kDosFileNotFound) {
    e = f.Create(name, 0);
  } else if (e == plat::kDosOk) {
    uint32_t pos = 0;
    e = plat::DosSeek(f.get(), 0, plat::kSeekEnd, &pos);
  }
  if (e != plat::kDosOk) LogFailed(e, name);
  return f;
}

}  // namespace

std::string LogLineBytes(std::string_view bytes, std::size_t max) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    const bool control = b < kFirstPrintable || b == kDelete;
    if (out.size() + (control ? 4 : 1) > max) break;  // never half an escape
    if (control) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string LogFileName(std::string_view datpath, int32_t node) {
  return std::string(datpath) + kLogPrefix + std::to_string(node);
}

void WriteLog(const LogContext& log, std::string_view line) {
  const std::string name = LogFileName(log.DATPATH, log.NODEID);
  std::string text = LogLineBytes(line, kMaxLogLine);
  text += kLineEnd;

  plat::DosFile f = OpenForAppend(name);
  uint16_t put = 0;
  plat::DosErr e = plat::DosWrite(f.get(), text.data(), static_cast<uint16_t>(text.size()), &put);
  if (e == plat::kDosOk && put != text.size()) e = plat::kRtDiskWrite;  // disk full
  const plat::DosErr closed = f.Close();
  if (e == plat::kDosOk) e = closed;
  if (e != plat::kDosOk) LogFailed(e, name);
}

}  // namespace door
