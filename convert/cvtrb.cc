#include "convert/cvtrb.h"

#include <algorithm>
#include <cstring>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/net.h"
#include "isam/rebuild.h"
#include "platform/dos_file.h"

namespace cvtrb {
namespace {

constexpr char kBullet = '\xFE';
constexpr std::size_t kHeaderRecordLength = 12;  // offset in the data header
constexpr std::size_t kHeaderBytes = 16;

constexpr std::size_t kStatusBytes = 4;
constexpr std::size_t kKeyLinePad = 25;  // blanks after an index line

// The callbacks run once per record and key: they work on the record bytes
// in place and build their screen line in one reused buffer.
std::string& LineBuffer() {
  static std::string line;
  return line;
}

void UpperInPlace(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  }
}

bool AllZero(const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// The used part of a string[max] field (its length byte clamped to max).
std::string_view Str(const uint8_t* field, std::size_t max) {
  return {reinterpret_cast<const char*>(field + 1), std::min<std::size_t>(field[0], max)};
}

// A string[max] field copied with its length clamped; the bytes after the
// text stay as the caller zeroed them.
void CopyStr(uint8_t* to, const uint8_t* from, std::size_t max) {
  const std::string_view s = Str(from, max);
  to[0] = static_cast<uint8_t>(s.size());
  std::memcpy(to + 1, s.data(), s.size());
}

// Record length from RBDATA.DAT's header, or -1 when it cannot be read.
int32_t DataFileRecordLength() {
  plat::DosHandle h = plat::kNoHandle;
  if (plat::DosOpen(kDataFile, plat::kModeReadShared, &h) != plat::kDosOk) return -1;
  uint8_t head[kHeaderBytes] = {};
  uint16_t got = 0;
  const bool read = plat::DosRead(h, head, sizeof head, &got) == plat::kDosOk &&
                    got == sizeof head;
  plat::DosClose(h);
  if (!read) return -1;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(head[kHeaderRecordLength + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

bool AlreadyConverted() {
  if (plat::DosExists(kSavFile) || !plat::DosExists(kDataFile)) return false;
  return DataFileRecordLength() == rb::kRbdataRecLen;
}

}  // namespace

bool OLDTONEW(const uint8_t* oldRecord, uint8_t* newRecord, const LineOut& out) {
  if (!AllZero(oldRecord + rb::kOldStatus, kStatusBytes)) return false;
  std::memset(newRecord, 0, rb::kRbdataRecLen);
  CopyStr(newRecord + rb::kRecPhone, oldRecord + rb::kOldPhone, rb::kMaxPhone);
  CopyStr(newRecord + rb::kRecName, oldRecord + rb::kOldName, rb::kMaxRbName);
  std::memcpy(newRecord + rb::kRecCount, oldRecord + rb::kOldCount, 2);
  std::memcpy(newRecord + rb::kRecDate, oldRecord + rb::kOldDate, 2);
  std::string& line = LineBuffer();
  line.assign("Adding ");
  line.append(Str(newRecord + rb::kRecName, rb::kMaxRbName));
  line.append(" to Data File          ");
  out(line);
  return true;
}

std::string ENTRYKEY(const uint8_t* record, int k, const LineOut& out) {
  std::string& line = LineBuffer();
  line.assign("Adding ");
  std::string key;
  if (k == rb::kPhoneKey) {
    const std::string_view phone = Str(record + rb::kRecPhone, rb::kMaxPhone);
    key = rb::PhoneKey(phone);
    const std::size_t from = line.size();
    line.append(phone);
    UpperInPlace(line, from);
  } else {
    const std::string_view name = Str(record + rb::kRecName, rb::kMaxRbName);
    key = rb::NameKey(name);
    line.append(name);
  }
  line.append(" to index # ");
  line.append(std::to_string(k));
  line.append(kKeyLinePad, ' ');
  out(line);
  return key;
}

int RunCvtrb(const LineOut& out) {
  out(std::string(1, kBullet) + " Allocating Memory");
  isam::ReservePageCache(kCacheReserve);
  if (!isam::EngineOK) {
    out("Not Enough Memory");
    return 0;
  }
  isam::SetStationNumber(kStation);
  isam::NetStart(false);
  out(kTitle);
  if (AlreadyConverted()) {
    out(kAlreadyConverted);
  } else {
    isam::RebuildFileSet(
        kSetName, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs(),
        rb::kRbdataOldRecLen,
        [&out](const uint8_t* rec, int k) { return ENTRYKEY(rec, k, out); },
        [&out](const uint8_t* oldRec, uint8_t* newRec) { return OLDTONEW(oldRec, newRec, out); });
    if (!isam::EngineOK) out(kFailed + std::to_string(isam::EngineError));
  }
  isam::ReleasePageCache();
  isam::NetStop();
  return 0;
}

}  // namespace cvtrb
