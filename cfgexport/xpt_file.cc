#include "cfgexport/xpt_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos_file.h"

namespace xpt {
namespace {
inline constexpr std::size_t kChunk = 32768;  // one DOS write moves at most 64K - 1
}

plat::DosErr WriteNewFile(std::string_view name, std::string_view data) {
  plat::DosHandle h = plat::kNoHandle;
  if (plat::DosErr e = plat::DosCreate(name, 0, &h)) return e;
  plat::DosErr e = plat::kDosOk;
  while (e == plat::kDosOk && !data.empty()) {
    const auto n = static_cast<uint16_t>(std::min(data.size(), kChunk));
    uint16_t put = 0;
    e = plat::DosWrite(h, data.data(), n, &put);
    if (e == plat::kDosOk && put != n) e = plat::kRtDiskWrite;
    data.remove_prefix(put);
  }
  const plat::DosErr closed = plat::DosClose(h);
  return e != plat::kDosOk ? e : closed;
}

}  // namespace xpt
