#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "platform/retry.h"
#include "useredit/rbuser.h"

namespace rbuser {
namespace {

constexpr std::size_t kRowNameWidth = 37;
constexpr plat::RetryRule kLockRetry{kLockTries - 1, kLockRetryMs};

// The result of a step that failed: its engine error.
int32_t ErrorOf(isam::Status s) { return s.Error(); }

int32_t LockSet(isam::FileSet fs) {
  const isam::Status locked = plat::Retry(
      kLockRetry, [fs] { return isam::LockFileSet(fs); }, isam::IsConflict);
  if (locked.Ok()) return 0;
  return isam::IsConflict(locked) ? kFileLocked : ErrorOf(locked);
}

// Unlocks after the change; a failure of the unlock itself is the result
// when the change went through.
int32_t Unlock(isam::FileSet fs, int32_t result) {
  const isam::Status unlocked = isam::UnlockFileSet(fs);
  if (result == 0 && !unlocked.Ok()) return ErrorOf(unlocked);
  return result;
}

// The unit's steps, the old entry's removal when isNew is false, then the
// new entry's insertion; the status of the step that failed.
isam::Status Replace(isam::FileSet fs, const rb::RbdataBytes& old, isam::RecNo oldRec,
                     const rb::RbdataBytes& neu, bool isNew, isam::RecNo& rec) {
  if (!isNew) {
    for (int k = 1; k <= 2; ++k) {
      if (const isam::Status s = isam::RemoveKey(fs, k, oldRec, RbKey(old.data(), k)); !s.Ok())
        return s;
    }
    if (const isam::Status s = isam::RemoveRecord(fs, oldRec); !s.Ok()) return s;
  }
  if (const isam::Status s = isam::InsertRecord(fs, rec, neu.data()); !s.Ok()) return s;
  for (int k = 1; k <= 2; ++k) {
    if (const isam::Status s = isam::InsertKey(fs, k, rec, RbKey(neu.data(), k)); !s.Ok()) return s;
  }
  return isam::Status();
}

// The change itself, under the write lock.
int32_t SaveLocked(isam::FileSet fs, const rb::RbdataBytes& old, const rb::RbdataBytes& neu,
                   bool isNew, isam::RecNo* saved) {
  // The new number first: stored under another record (or the old entry
  // gone), it is another entry's.
  isam::RecNo found = 0;
  const isam::Status lookup = isam::FindExact(fs, rb::kPhoneKey, found, RbKey(neu.data(), 1));
  const bool numberStored = lookup.Ok();
  if (!numberStored && !isam::IsNotFound(lookup)) return ErrorOf(lookup);
  if (numberStored && isNew) return kNumberExists;
  isam::RecNo oldRec = 0;
  if (!isNew) {
    const isam::Status oldLookup = isam::FindExact(fs, rb::kPhoneKey, oldRec, RbKey(old.data(), 1));
    const bool oldFound = oldLookup.Ok();
    if (!oldFound && !isam::IsNotFound(oldLookup)) return ErrorOf(oldLookup);
    if (numberStored && (!oldFound || found != oldRec)) return kNumberExists;
    if (!oldFound) return ErrorOf(oldLookup);
  }

  // The old entry's removal and the new one's insertion are one unit: a
  // step that fails takes every step before it back, and neither a stop nor
  // a kill of RBUSER leaves a record without its keys.
  isam::Unit unit(fs);
  if (!unit.Began().Ok()) return ErrorOf(unit.Began());
  isam::RecNo rec = 0;
  if (const isam::Status s = Replace(fs, old, oldRec, neu, isNew, rec); !s.Ok()) return ErrorOf(s);
  if (const isam::Status s = unit.Commit(); !s.Ok()) return ErrorOf(s);
  if (saved != nullptr) *saved = rec;
  return 0;
}

int32_t DeleteLocked(isam::FileSet fs, const rb::RbdataBytes& entry) {
  isam::RecNo rec = 0;
  if (const isam::Status s = isam::FindExact(fs, rb::kPhoneKey, rec, RbKey(entry.data(), 1));
      !s.Ok())
    return ErrorOf(s);
  isam::Unit unit(fs);  // both keys and the record, or none of them
  if (!unit.Began().Ok()) return ErrorOf(unit.Began());
  for (int k = 1; k <= 2; ++k) {
    if (const isam::Status s = isam::RemoveKey(fs, k, rec, RbKey(entry.data(), k)); !s.Ok())
      return ErrorOf(s);
  }
  if (const isam::Status s = isam::RemoveRecord(fs, rec); !s.Ok()) return ErrorOf(s);
  return ErrorOf(unit.Commit());
}

}  // namespace

std::string RbKey(const uint8_t* entry, int k) {
  const rb::RBDATAREC r = rb::DecodeRbdata(entry);
  return k == rb::kPhoneKey ? rb::PhoneKey(r.PHONENUMBER) : rb::NameKey(r.NAME);
}

std::string BuildRow(const uint8_t* entry) {
  const rb::RBDATAREC r = rb::DecodeRbdata(entry);
  std::string row = rb::NameKeyText(r.NAME);
  if (row.size() < kRowNameWidth) row.resize(kRowNameWidth, ' ');
  return row + "   " + r.PHONENUMBER;
}

// The write lock is taken before the number is looked up, so a door on
// another node cannot store the same number in between.
int32_t SaveEntry(isam::FileSet fs, const rb::RbdataBytes& old, const rb::RbdataBytes& neu,
                  bool isNew, isam::RecNo* rec) {
  const int32_t locked = LockSet(fs);
  if (locked != 0) return locked;
  return Unlock(fs, SaveLocked(fs, old, neu, isNew, rec));
}

int32_t DeleteEntry(isam::FileSet fs, const rb::RbdataBytes& entry) {
  const int32_t locked = LockSet(fs);
  if (locked != 0) return locked;
  return Unlock(fs, DeleteLocked(fs, entry));
}

}  // namespace rbuser
