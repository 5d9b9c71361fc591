#include "isam/shared.h"
#include "isam/unit.h"
#include "useredit/rbuser.h"
#include "winkit/window.h"

namespace rbuser {
namespace {

constexpr int kLockConflict = 2;  // isam::ErrorClass
constexpr int kNotFound = 1;
constexpr std::size_t kRowNameWidth = 37;

int32_t LockSet(isam::FileSet fs) {
  winkit::RetryLocked([fs] { isam::LockFileSet(fs); }, kLockTries, kLockRetryMs);
  if (isam::EngineOK) return 0;
  return isam::ErrorClass() == kLockConflict ? kFileLocked : isam::EngineError;
}

// Unlocks after the change; a failure of the unlock itself is the result
// when the change went through.
int32_t Unlock(isam::FileSet fs, int32_t result) {
  isam::UnlockFileSet(fs);
  if (result == 0 && !isam::EngineOK) return isam::EngineError;
  return result;
}

// The change itself, under the write lock.
int32_t SaveLocked(isam::FileSet fs, const rb::RbdataBytes& old, const rb::RbdataBytes& neu,
                   bool isNew, isam::RecNo* saved) {
  // The new number first: stored under another record (or the old entry
  // gone), it is another entry's.
  isam::RecNo found = 0;
  isam::FindExact(fs, rb::kPhoneKey, found, RBKEY(neu.data(), 1));
  const bool numberStored = isam::EngineOK;
  if (!numberStored && isam::ErrorClass() != kNotFound) return isam::EngineError;
  if (numberStored && isNew) return kNumberExists;
  isam::RecNo oldRec = 0;
  if (!isNew) {
    isam::FindExact(fs, rb::kPhoneKey, oldRec, RBKEY(old.data(), 1));
    const bool oldFound = isam::EngineOK;
    if (!oldFound && isam::ErrorClass() != kNotFound) return isam::EngineError;
    if (numberStored && (!oldFound || found != oldRec)) return kNumberExists;
    if (!oldFound) return isam::EngineError;
  }

  // The old entry's removal and the new one's insertion are one unit: a
  // step that fails takes every step before it back, and neither a stop nor
  // a kill of RBUSER leaves a record without its keys.
  isam::Unit unit(fs);
  if (!unit.ok()) return isam::EngineError;
  if (!isNew) {
    for (int k = 1; k <= 2; ++k) {
      isam::RemoveKey(fs, k, oldRec, RBKEY(old.data(), k));
      if (!isam::EngineOK) return isam::EngineError;
    }
    isam::RemoveRecord(fs, oldRec);
    if (!isam::EngineOK) return isam::EngineError;
  }
  isam::RecNo rec = 0;
  isam::InsertRecord(fs, rec, neu.data());
  if (!isam::EngineOK) return isam::EngineError;
  for (int k = 1; k <= 2; ++k) {
    isam::InsertKey(fs, k, rec, RBKEY(neu.data(), k));
    if (!isam::EngineOK) return isam::EngineError;
  }
  if (!unit.Commit()) return isam::EngineError;
  if (saved != nullptr) *saved = rec;
  return 0;
}

int32_t DeleteLocked(isam::FileSet fs, const rb::RbdataBytes& entry) {
  isam::RecNo rec = 0;
  isam::FindExact(fs, rb::kPhoneKey, rec, RBKEY(entry.data(), 1));
  if (!isam::EngineOK) return isam::EngineError;
  isam::Unit unit(fs);  // both keys and the record, or none of them
  if (!unit.ok()) return isam::EngineError;
  for (int k = 1; k <= 2; ++k) {
    isam::RemoveKey(fs, k, rec, RBKEY(entry.data(), k));
    if (!isam::EngineOK) return isam::EngineError;
  }
  isam::RemoveRecord(fs, rec);
  if (!isam::EngineOK) return isam::EngineError;
  return unit.Commit() ? 0 : isam::EngineError;
}

}  // namespace

std::string RBKEY(const uint8_t* entry, int k) {
  const rb::RBDATAREC r = rb::DecodeRbdata(entry);
  return k == rb::kPhoneKey ? rb::PhoneKey(r.PHONENUMBER) : rb::NameKey(r.NAME);
}

std::string BUILDROW(const uint8_t* entry) {
  const rb::RBDATAREC r = rb::DecodeRbdata(entry);
  std::string row = rb::NameKeyText(r.NAME);
  if (row.size() < kRowNameWidth) row.resize(kRowNameWidth, ' ');
  return row + "   " + r.PHONENUMBER;
}

// The write lock is taken before the number is looked up, so a door on
// another node cannot store the same number in between.
int32_t SAVEENTRY(isam::FileSet fs, const rb::RbdataBytes& old, const rb::RbdataBytes& neu,
                  bool isNew, isam::RecNo* rec) {
  const int32_t locked = LockSet(fs);
  if (locked != 0) return locked;
  return Unlock(fs, SaveLocked(fs, old, neu, isNew, rec));
}

int32_t DELETEENTRY(isam::FileSet fs, const rb::RbdataBytes& entry) {
  const int32_t locked = LockSet(fs);
  if (locked != 0) return locked;
  return Unlock(fs, DeleteLocked(fs, entry));
}

}  // namespace rbuser
