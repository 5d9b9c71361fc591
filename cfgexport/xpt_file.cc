#include "cfgexport/xpt_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"

namespace xpt {
namespace {

inline constexpr std::size_t kChunk = 32768;  // one DOS write moves at most 64K - 1
inline constexpr const char* kTempExt = ".$$$";
inline constexpr const char* kTempBase = "RBCFG";  // for a name with no base
inline constexpr std::size_t kMaxBase = 8;

// Creates the file, writes data and commits it.
plat::DosErr WriteCommitted(std::string_view name, std::string_view data) {
  plat::DosFile f;
  if (plat::DosErr e = f.Create(name, 0)) return e;
  const plat::DosHandle h = f.get();
  plat::DosErr e = plat::kDosOk;
  while (e == plat::kDosOk && !data.empty()) {
    const auto n = static_cast<uint16_t>(std::min(data.size(), kChunk));
    uint16_t put = 0;
    e = plat::DosWrite(h, data.data(), n, &put);
    if (e == plat::kDosOk && put != n) e = plat::kRtDiskWrite;
    data.remove_prefix(put);
  }
  if (e == plat::kDosOk) e = plat::DosCommit(h);
  const plat::DosErr closed = f.Close();
  return e != plat::kDosOk ? e : closed;
}

// "C:\RB\RBCFG.DAT" -> "C:\RB\RBCFG.$$$": the directory part as given,
// the last component's base (before its first dot, at most 8 characters).
std::string TempNameBeside(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/:");
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  std::string_view base = name.substr(start);
  base = base.substr(0, std::min({base.find('.'), kMaxBase, base.size()}));
  return std::string(name.substr(0, start)) + std::string(base.empty() ? kTempBase : base) +
         kTempExt;
}

}  // namespace

plat::DosErr ReplaceFile(std::string_view name, std::string_view data) {
  uint8_t attr = 0;
  if (plat::DosGetAttr(name, &attr) == plat::kDosOk &&
      (attr & (plat::kAttrReadOnly | plat::kAttrDirectory)) != 0) {
    return plat::kDosAccessDenied;
  }
  const std::string temp = TempNameBeside(name);
  plat::DosErr e = WriteCommitted(temp, data);
  if (e == plat::kDosOk) e = plat::DosReplace(temp, name);
  if (e != plat::kDosOk) plat::DosDelete(temp);
  return e;
}

}  // namespace xpt
