#include "common/rbdata_door.h"

#include <string>

#include "common/error_number.h"
#include "common/log_indent.h"
#include "common/progress_line.h"
#include "isam/errors.h"
#include "isam/shared.h"
#include "isam/unit.h"
#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/dos_file.h"

namespace rb {
namespace {

void Emit(const std::function<void(std::string_view)>& f, std::string_view text) {
  if (f) f(text);
}

std::string WithError(std::string_view text) {
  return std::string(text) + ErrorNumberText(isam::EngineError);
}

// step() again while it fails with a lock conflict (another node holds the
// set), kRbdataAttempts attempts kRbdataRetryMs apart, a progress line
// (what + the error + " Retry#" + n) after each conflict.  EngineOK /
// EngineError tell how the last attempt went.
void RetryConflicts(const std::function<void()>& step, std::string_view what,
                    const RbdataOutput& out) {
  for (int attempt = 1;; ++attempt) {
    step();
    if (isam::EngineOK || isam::ErrorClass() != 2 || attempt >= kRbdataAttempts) return;
    const uint16_t err = isam::EngineError;
    plat::Delay(kRbdataRetryMs);
    Emit(out.progress, ProgressLine(RetryText(what, err, attempt)));
  }
}

}  // namespace

std::string RbdataSetName(std::string_view datpath) {
  return std::string(datpath) + kRbdataName;
}

bool OpenRbdata(std::string_view datpath, isam::FileSet& fs, const RbdataOutput& out) {
  const std::string name = RbdataSetName(datpath);
  const std::string data = std::string(datpath) + kRbdataDataFile;
  // Another node may be creating the set right now: each attempt looks
  // again whether it is there, so a conflict with a create ends in the
  // open of the set that node made.
  bool created = false;
  RetryConflicts(
      [&] {
        created = !plat::DosExists(data);
        if (created) {
          isam::CreateJournaledFileSet(fs, name, kRbdataRecLen, kRbdataKeyCount, RbdataKeySpecs());
        } else {
          isam::OpenJournaledFileSet(fs, name);
        }
      },
      "Error Opening RB Database. ERROR = ", out);
  if (isam::EngineOK) return true;
  if (created) {
    Emit(out.log, IndentForLog(WithError("Create RB Database Error. ERROR = ")));
  } else if (isam::EngineError == isam::err::kDamaged) {
    Emit(out.console, "Sorry, RB Database Corrupt.");
    Emit(out.log, IndentForLog("RB DataBase Corrupt."));
  } else {
    Emit(out.log, IndentForLog(WithError("Error Opening RB Database. ERROR = ")));
  }
  return false;
}

bool RbdataHasNumber(isam::FileSet fs, std::string_view phone, const RbdataOutput& out) {
  bool has = false;
  RetryConflicts([&] { has = isam::KeyPresent(fs, kPhoneKey, 0, PhoneKey(phone)); },
                 "Error Reading RB Database. ERROR = ", out);
  return has;
}

bool RbdataFindOwner(isam::FileSet fs, std::string_view phone, RBDATAREC* rec,
                     const RbdataOutput& out) {
  isam::RecNo n = 0;
  RetryConflicts([&] { isam::FindExact(fs, kPhoneKey, n, PhoneKey(phone)); },
                 "Error Reading RB Database. ERROR = ", out);
  if (!isam::EngineOK) return false;
  RbdataBytes b{};
  RetryConflicts([&] { isam::ReadRecord(fs, n, b.data()); }, "Error Reading RB Database. ERROR = ",
                 out);
  if (!isam::EngineOK) return false;
  *rec = DecodeRbdata(b.data());
  return true;
}

bool LockRbdata(isam::FileSet fs, const RbdataOutput& out) {
  RetryConflicts([&] { isam::LockFileSet(fs); }, "Error Locking RB Data File. ERROR = ", out);
  return isam::EngineOK;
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
  RetryConflicts([&] { isam::LockFileSet(fs); }, "Error Locking RB Data File. ERROR = ", out);
  if (!isam::EngineOK) {
    Emit(out.log, IndentForLog(WithError("Error Locking RB Data File. ERROR = ")));
    return false;
  }
  // Another node may have stored the number since the duplicate check: look
  // again under the lock, before a record goes in that its key would refuse.
  const bool taken = isam::KeyPresent(fs, kPhoneKey, 0, PhoneKey(DecodeRbdata(bytes.data()).PHONENUMBER));
  if (!isam::EngineOK) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Index File 1. ERROR = ")));
    return false;
  }
  if (taken) {
    Emit(out.log, IndentForLog("Error Writing RB Index File 1. ERROR = " +
                                std::to_string(isam::err::kKeyExists)));
    return false;
  }
  // The record and both keys go in as one unit: a failure at any step (the
  // key of a number stored meanwhile, a full disk, a stop of the door)
  // leaves RBDATA without any of them.
  isam::Unit unit(fs);
  if (!unit.ok()) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Data File. ERROR = ")));
    return false;
  }
  Emit(out.progress, ProgressLine("Writing RB Data File"));
  isam::RecNo n = 0;
  isam::InsertRecord(fs, n, bytes.data());
  if (!isam::EngineOK) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Data File. ERROR = ")));
    return false;
  }
  Emit(out.progress, ProgressLine("Writing RB Index File"));
  const RBDATAREC stored = DecodeRbdata(bytes.data());  // the fields as cut
  isam::InsertKey(fs, kPhoneKey, n, PhoneKey(stored.PHONENUMBER));
  if (!isam::EngineOK) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Index File 1. ERROR = ")));
    return false;
  }
  isam::InsertKey(fs, kNameKey, n, NameKey(stored.NAME));
  if (!isam::EngineOK) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Index File 2. ERROR = ")));
    return false;
  }
  if (!unit.Commit()) {
    Emit(out.log, IndentForLog(WithError("Error Writing RB Data File. ERROR = ")));
    return false;
  }
  return true;
}

}  // namespace rb
