/*
 * Splits a block of data over linked fixed-length records and joins it again. Writing needs the
 * one static section buffer, so SetVarRecBuff must have succeeded before InsertVarRecord;
 * AddSection builds each section there and passes it to InsertRecord. Reading follows the links
 * with a local buffer of its own.
 */
#include "isam/varrec.h"

#include <algorithm>
#include <cstring>

#include "isam/fileset.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

namespace isam {
namespace {

using plat::le::PutI32;
using plat::le::PutU16;

struct SectionBuffer {
  uint8_t* data = nullptr;
  uint16_t size = 0;
};
// Shared by every file set, so it must hold the longest record length in use.
SectionBuffer buffer;


// Builds one section in the buffer and adds it; false after a failure.
bool AddSection(FileSet fs, int32_t len, bool continuation, const uint8_t* part,
                uint32_t used, RecNo link, RecNo* rec) {
  uint8_t* s = buffer.data;
  // The buffer still holds the section built before; without this its bytes would follow a shorter
  // part into the file.
  std::memset(s, 0, static_cast<size_t>(len));
  const uint32_t at = continuation ? 1 : 0;
  if (continuation) s[0] = kContinuationMark;
  std::memcpy(s + at, part, used);
  PutU16(s + len - kSectionTrailer, static_cast<uint16_t>(used));
  PutI32(s + len - 4, link);
  return InsertRecord(fs, *rec, s).Ok();
}

}  // namespace

bool SetVarRecBuff(uint16_t size) {
  Begin();
  // The old buffer goes first, so a failed allocation leaves none and inserts fail until a later
  // call succeeds.
  ReleaseVarRecBuff();
  void* p = plat::MemAlloc(size);
  if (p == nullptr) return false;
  buffer.data = static_cast<uint8_t*>(p);
  buffer.size = size;
  return true;
}

void ReleaseVarRecBuff() {
  if (buffer.data != nullptr) plat::MemFree(buffer.data, buffer.size);
  // Clearing the pointer makes a second release harmless.
  buffer = SectionBuffer{};
}

Status InsertVarRecord(FileSet fs, RecNo& rec, const void* data, uint16_t n) {
  return RunOperation([&] {
    if (!IsOpenFileSet(fs)) return void(Fail(err::kNotOpen));
    const int32_t len = fs->D(0).size;
    if (buffer.data == nullptr || buffer.size < len) return void(Fail(kErrNoVarRecBuff));
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t firstRoom = static_cast<uint32_t>(len - kSectionTrailer);
    const uint32_t contRoom = firstRoom - 1;
    RecNo link = 0;
    if (n > firstRoom) {
      const uint8_t* tail = bytes + firstRoom;
      const uint32_t m = n - firstRoom;
      const uint32_t sections = m / contRoom + (m % contRoom != 0 ? 1 : 0);
      // Going backwards, each link is already known when its section is written, so none is
      // rewritten. With len 128 and n 300, firstRoom is 122 and m 178: j = 1 stores 57 bytes from
      // 121, then j = 0 stores 121 from 0.
      for (uint32_t j = sections; j-- > 0;) {
        const uint32_t from = j * contRoom;
        const uint32_t used = std::min(contRoom, m - from);
        RecNo added = 0;
        if (!AddSection(fs, len, true, tail + from, used, link, &added)) return;
        link = added;
      }
    }
    RecNo first = 0;
    // Runs for n = 0 too, giving one section with used count 0 and no link.
    if (!AddSection(fs, len, false, bytes, std::min<uint32_t>(n, firstRoom), link, &first)) return;
    // Set only once the whole chain is stored; after a failure the caller's value is unchanged.
    rec = first;
  });
}

Status ReadVarRecord(FileSet fs, RecNo rec, std::vector<uint8_t>& out) {
  return RunOperation([&] {
    out.clear();
    if (!IsOpenFileSet(fs)) return void(Fail(err::kNotOpen));
    const int32_t len = fs->D(0).size;
    std::vector<uint8_t> section(static_cast<size_t>(len));
    std::vector<RecNo> seen;
    // A starting rec of 0 reads nothing and leaves out empty.
    for (bool first = true; rec != 0; first = false) {
      if (std::find(seen.begin(), seen.end(), rec) != seen.end()) return void(Fail(err::kDamaged));
      seen.push_back(rec);
      if (!ReadRecord(fs, rec, section.data()).Ok()) return;
      const uint32_t at = first ? 0 : 1;
      const uint32_t used = plat::le::GetU16(section.data() + len - kSectionTrailer);
      // Checked before the copy, so a bad count can't pull in the trailer or read past the
      // section.
      if (used > static_cast<uint32_t>(len - kSectionTrailer) - at)
        return void(Fail(err::kDamaged));
      out.insert(out.end(), section.begin() + at, section.begin() + at + used);
      rec = plat::le::GetI32(section.data() + len - 4);
    }
  });
}

}  // namespace isam
