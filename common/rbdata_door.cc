#include "common/rbdata_door.h"

#include <string>

#include "isam/shared.h"
#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/dos_file.h"

namespace rb {
namespace {

constexpr uint16_t kErrCorrupt = 10010;  // modified mark set
constexpr char kBullet = '\xFE';         // the progress lines' square bullet

void Emit(const std::function<void(std::string_view)>& f, std::string_view text) {
  if (f) f(text);
}

std::string WithError(std::string_view text) {
  return std::string(text) + std::to_string(isam::EngineError);
}

std::string Progress(std::string_view text) {
  return std::string(1, kBullet) + " " + std::string(text);
}

}  // namespace

std::string RbdataSetName(std::string_view datpath) {
  return std::string(datpath) + kRbdataName;
}

bool OpenRbdata(std::string_view datpath, isam::FileSet& fs, const RbdataOutput& out) {
  const std::string name = RbdataSetName(datpath);
  if (plat::DosExists(std::string(datpath) + kRbdataDataFile)) {
    isam::OpenJournaledFileSet(fs, name);
    if (isam::EngineOK) return true;
    if (isam::EngineError == kErrCorrupt) {
      Emit(out.console, "Sorry, RB Database Corrupt.");
      Emit(out.log, "     RB DataBase Corrupt.");
    } else {
      Emit(out.log, WithError("     Error Opening RB Database. ERROR = "));
    }
    return false;
  }
  isam::CreateSharedFileSet(fs, name, kRbdataRecLen, kRbdataKeyCount, RbdataKeySpecs());
  if (isam::EngineOK) return true;
  Emit(out.log, WithError("     Create RB Database Error. ERROR = "));
  return false;
}

bool RbdataHasNumber(isam::FileSet fs, std::string_view phone) {
  return isam::KeyPresent(fs, kPhoneKey, 0, PhoneKey(phone));
}

bool RbdataFindOwner(isam::FileSet fs, std::string_view phone, RBDATAREC* rec) {
  isam::RecNo n = 0;
  isam::FindExact(fs, kPhoneKey, n, PhoneKey(phone));
  if (!isam::EngineOK) return false;
  RbdataBytes b{};
  isam::ReadRecord(fs, n, b.data());
  if (!isam::EngineOK) return false;
  *rec = DecodeRbdata(b.data());
  return true;
}

uint16_t RbdataDate(uint16_t year, uint8_t month, uint8_t day) {
  const int64_t days = plat::DayNumber(year, month, day) - plat::DayNumber(1600, 1, 1);
  return static_cast<uint16_t>(days);
}

uint16_t RbdataToday() {
  const plat::DateTime now = plat::Now();
  return RbdataDate(now.year, now.month, now.day);
}

bool AppendVerified(isam::FileSet fs, std::string_view phone, std::string_view name,
                    uint16_t dateVerified, const RbdataOutput& out) {
  RBDATAREC rec;
  rec.PHONENUMBER = std::string(phone);
  rec.NAME = std::string(name);
  rec.COUNT = 1;
  rec.DATEVERIFIED = dateVerified;
  const RbdataBytes bytes = EncodeRbdata(rec);
  isam::LockFileSet(fs);
  if (!isam::EngineOK) {
    Emit(out.log, WithError("     Error Locking RB Data File. ERROR = "));
    return false;
  }
  Emit(out.progress, Progress("Writing RB Data File"));
  isam::RecNo n = 0;
  isam::InsertRecord(fs, n, bytes.data());
  if (!isam::EngineOK) {
    Emit(out.log, WithError("     Error Writing RB Data File. ERROR = "));
    return false;
  }
  Emit(out.progress, Progress("Writing RB Index File"));
  const RBDATAREC stored = DecodeRbdata(bytes.data());  // the fields as cut
  isam::InsertKey(fs, kPhoneKey, n, PhoneKey(stored.PHONENUMBER));
  if (!isam::EngineOK) {
    Emit(out.log, WithError("     Error Writing RB Index File 1. ERROR = "));
    return false;
  }
  isam::InsertKey(fs, kNameKey, n, NameKey(stored.NAME));
  if (!isam::EngineOK) {
    Emit(out.log, WithError("     Error Writing RB Index File 2. ERROR = "));
    return false;
  }
  return true;
}

}  // namespace rb
