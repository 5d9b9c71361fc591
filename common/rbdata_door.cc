#include "common/rbdata_door.h"

#include <string>

#include "common/error_number.h"
#include "common/log_indent.h"
#include "common/progress_line.h"
#include "isam/errors.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/dos_file.h"
#include "platform/retry.h"

namespace rb {
namespace {

// An empty callback is skipped, which lets the lookups run with their default, empty RbdataOutput.
void Emit(const std::function<void(std::string_view)>& f, std::string_view text) {
  if (f) f(text);
}

std::string WithError(std::string_view text, isam::Status status) {
  return std::string(text) + ErrorNumberText(status.Error());
}

constexpr plat::RetryRule kRbdataRetry{kRbdataAttempts - 1, kRbdataRetryMs};

// step() again while it fails with a lock conflict (another node holds the
// set), kRbdataAttempts attempts kRbdataRetryMs apart, a progress line
// (what + the error + " Retry#" + n) after each conflict's wait.  The last
// attempt's status.
isam::Status RetryConflicts(const std::function<isam::Status()>& step, std::string_view what,
                            const RbdataOutput& out) {
  return plat::Retry(kRbdataRetry, step, isam::IsConflict, [&](isam::Status failed, int n) {
    Emit(out.progress, ProgressLine(RetryText(what, failed.Error(), n)));
  });
}

}  // namespace

std::string RbdataSetName(std::string_view datpath) {
  return std::string(datpath) + kRbdataName;
}

isam::Status OpenRbdata(std::string_view datpath, isam::FileSet& fs, const RbdataOutput& out) {
  const std::string name = RbdataSetName(datpath);
  const std::string data = std::string(datpath) + kRbdataDataFile;
  // Another node may be creating the set right now: each attempt looks
  // again whether it is there, so a conflict with a create ends in the
  // open of the set that node made.
  bool created = false;
  const isam::Status opened = RetryConflicts(
      [&] {
        created = !plat::DosExists(data);
        if (created)
          return isam::CreateJournaledFileSet(fs, name, kRbdataRecLen, kRbdataKeyCount,
                                              RbdataKeySpecs());
        return isam::OpenJournaledFileSet(fs, name);
      },
      "Error Opening RB Database. ERROR = ", out);
  if (opened.Ok()) return opened;
  if (created) {
    Emit(out.log, IndentForLog(WithError("Create RB Database Error. ERROR = ", opened)));
  } else if (opened.Error() == isam::err::kDamaged) {
    Emit(out.console, "Sorry, RB Database Corrupt.");
    Emit(out.log, IndentForLog("RB DataBase Corrupt."));
  } else {
    Emit(out.log, IndentForLog(WithError("Error Opening RB Database. ERROR = ", opened)));
  }
  return opened;
}

isam::Status RbdataHasNumber(isam::FileSet fs, std::string_view phone, bool& has,
                             const RbdataOutput& out) {
  return RetryConflicts([&] { return isam::KeyPresent(fs, kPhoneKey, 0, PhoneKey(phone), has); },
                        "Error Reading RB Database. ERROR = ", out);
}

isam::Status RbdataFindOwner(isam::FileSet fs, std::string_view phone, RBDATAREC* rec,
                             const RbdataOutput& out) {
  isam::RecNo n = 0;
  const isam::Status found =
      RetryConflicts([&] { return isam::FindExact(fs, kPhoneKey, n, PhoneKey(phone)); },
                     "Error Reading RB Database. ERROR = ", out);
  if (!found.Ok()) return found;
  RbdataBytes b{};
  const isam::Status read = RetryConflicts([&] { return isam::ReadRecord(fs, n, b.data()); },
                                           "Error Reading RB Database. ERROR = ", out);
  if (read.Ok()) *rec = DecodeRbdata(b.data());
  return read;
}

isam::Status LockRbdata(isam::FileSet fs, const RbdataOutput& out) {
  return RetryConflicts([&] { return isam::LockFileSet(fs); },
                        "Error Locking RB Data File. ERROR = ", out);
}

uint16_t RbdataDate(uint16_t year, uint8_t month, uint8_t day) {
  // 1 January 1600 gives 0 and 1 January 1601 gives 366, as 1600 is a leap year. 1 January 2000 is
  // day 146097, whose low 16 bits are 146097 - 2 * 65536 = 15025.
  const int64_t days = plat::DayNumber(year, month, day) - plat::DayNumber(1600, 1, 1);
  return static_cast<uint16_t>(days);
}

uint16_t RbdataToday() {
  const plat::DateTime now = plat::Now();
  return RbdataDate(now.year, now.month, now.day);
}

isam::Status AppendVerified(isam::FileSet fs, std::string_view phone, std::string_view name,
                            uint16_t dateVerified, const RbdataOutput& out) {
  RBDATAREC rec;
  rec.PHONENUMBER = std::string(phone);
  rec.NAME = std::string(name);
  rec.COUNT = 1;
  rec.DATEVERIFIED = dateVerified;
  const RbdataBytes bytes = EncodeRbdata(rec);
  const auto logged = [&](std::string_view text, isam::Status failed) {
    Emit(out.log, IndentForLog(WithError(text, failed)));
    return failed;
  };
  if (const isam::Status locked = LockRbdata(fs, out); !locked.Ok())
    return logged("Error Locking RB Data File. ERROR = ", locked);
  // Another node may have stored the number since the duplicate check: look
  // again under the lock, before a record goes in that its key would refuse.
  bool taken = false;
  const RBDATAREC stored = DecodeRbdata(bytes.data());  // the fields as cut
  if (const isam::Status looked =
          isam::KeyPresent(fs, kPhoneKey, 0, PhoneKey(stored.PHONENUMBER), taken);
      !looked.Ok())
    return logged("Error Writing RB Index File 1. ERROR = ", looked);
  if (taken)
    return logged("Error Writing RB Index File 1. ERROR = ", isam::Status(isam::err::kKeyExists));
  // The record and both keys go in as one unit: a failure at any step (the
  // key of a number stored meanwhile, a full disk, a stop of the door)
  // leaves RBDATA without any of them.
  isam::Unit unit(fs);
  if (!unit.Began().Ok()) return logged("Error Writing RB Data File. ERROR = ", unit.Began());
  const auto undone = [&](std::string_view text, isam::Status failed) {
    return unit.TakeBack(logged(text, failed));
  };
  Emit(out.progress, ProgressLine("Writing RB Data File"));
  isam::RecNo n = 0;
  if (const isam::Status s = isam::InsertRecord(fs, n, bytes.data()); !s.Ok())
    return undone("Error Writing RB Data File. ERROR = ", s);
  Emit(out.progress, ProgressLine("Writing RB Index File"));
  if (const isam::Status s = isam::InsertKey(fs, kPhoneKey, n, PhoneKey(stored.PHONENUMBER));
      !s.Ok())
    return undone("Error Writing RB Index File 1. ERROR = ", s);
  if (const isam::Status s = isam::InsertKey(fs, kNameKey, n, NameKey(stored.NAME)); !s.Ok())
    return undone("Error Writing RB Index File 2. ERROR = ", s);
  if (const isam::Status s = unit.Commit(); !s.Ok())
    return logged("Error Writing RB Data File. ERROR = ", s);
  return isam::Status();
}

}  // namespace rb
