// The core's part of a unit (isam/unit_state.h): staging record bytes and
// reading them back; the unit itself is opened, committed and taken back by
// the multi-user layer (isam/shared/unit.cc).
#include "isam/unit_state.h"

#include <cstring>
#include <utility>

#include "isam/errors.h"
#include "isam/page_cache.h"

namespace isam {

void UnitStateDelete::operator()(UnitState* u) const { delete u; }

bool UnitStageRecord(FileSetRec& fs, RecNo n, uint32_t at, const void* buf, uint32_t count,
                     bool keepImage) {
  UnitState& u = *fs.unit;
  if (n < 1) return Fail(err::kReadPastEnd);
  const auto len = static_cast<uint32_t>(fs.D(0).size);
  auto it = u.staged.find(n);
  if (it == u.staged.end()) {
    std::vector<uint8_t> bytes(len);
    const bool existed = keepImage && n <= u.start[0].allocated;
    if (existed || at != 0 || count != len) {
      if (!cache::ReadData(fs, n, 0, bytes.data(), len)) return false;
    }
    if (existed) u.images.emplace(n, bytes);
    it = u.staged.emplace(n, std::move(bytes)).first;
  }
  std::memcpy(it->second.data() + at, buf, count);
  u.changed = u.opChanged = true;
  return true;
}

bool UnitStagedRead(const FileSetRec& fs, RecNo n, uint32_t at, void* out, uint32_t count) {
  if (!fs.unit) return false;
  const auto it = fs.unit->staged.find(n);
  if (it == fs.unit->staged.end()) return false;
  std::memcpy(out, it->second.data() + at, count);
  return true;
}

}  // namespace isam
