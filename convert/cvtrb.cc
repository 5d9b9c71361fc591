#include "convert/cvtrb.h"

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

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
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
  rb::RBDATAREC rec = rb::DecodeRbdataOld(oldRecord);
  if (rec.STATUS != 0) return false;
  const rb::RbdataBytes bytes = rb::EncodeRbdata(rec);
  std::memcpy(newRecord, bytes.data(), bytes.size());
  out("Adding " + rec.NAME + " to Data File          ");
  return true;
}

std::string ENTRYKEY(const uint8_t* record, int k, const LineOut& out) {
  const rb::RBDATAREC rec = rb::DecodeRbdata(record);
  std::string key;
  std::string shown;
  if (k == rb::kPhoneKey) {
    key = rb::PhoneKey(rec.PHONENUMBER);
    shown = Upper(rec.PHONENUMBER);
  } else {
    key = rb::NameKey(rec.NAME);
    shown = rec.NAME;
  }
  out("Adding " + shown + " to index # " + std::to_string(k) + std::string(25, ' '));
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
