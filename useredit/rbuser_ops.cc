#include <functional>
#include <vector>

#include "isam/shared.h"
#include "useredit/rbuser.h"
#include "winkit/window.h"

namespace rbuser {
namespace {

constexpr int kLockConflict = 2;  // isam::ErrorClass
constexpr int kNotFound = 1;
constexpr std::size_t kRowNameWidth = 37;

// The steps taken so far and how to take each back; Undo runs them in
// reverse and leaves the engine status of the failure that caused it.
class UndoLog {
 public:
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  int32_t Fail() {
    const int32_t error = isam::EngineError;
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    steps_.clear();
    isam::EngineOK = false;
    isam::EngineError = static_cast<uint16_t>(error);
    return error;
  }

 private:
  std::vector<std::function<void()>> steps_;
};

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

  UndoLog undo;
  isam::RecNo restored = oldRec;  // where the old record is again after an undo
  if (!isNew) {
    for (int k = 1; k <= 2; ++k) {
      const std::string key = RBKEY(old.data(), k);
      isam::RemoveKey(fs, k, oldRec, key);
      if (!isam::EngineOK) return undo.Fail();
      undo.Add([fs, k, key, &restored] { isam::InsertKey(fs, k, restored, key); });
    }
    isam::RemoveRecord(fs, oldRec);
    if (!isam::EngineOK) return undo.Fail();
    undo.Add([fs, &old, &restored] { isam::InsertRecord(fs, restored, old.data()); });
  }
  isam::RecNo rec = 0;
  isam::InsertRecord(fs, rec, neu.data());
  if (!isam::EngineOK) return undo.Fail();
  undo.Add([fs, rec] { isam::RemoveRecord(fs, rec); });
  for (int k = 1; k <= 2; ++k) {
    const std::string key = RBKEY(neu.data(), k);
    isam::InsertKey(fs, k, rec, key);
    if (!isam::EngineOK) return undo.Fail();
    undo.Add([fs, k, rec, key] { isam::RemoveKey(fs, k, rec, key); });
  }
  if (saved != nullptr) *saved = rec;
  return 0;
}

int32_t DeleteLocked(isam::FileSet fs, const rb::RbdataBytes& entry) {
  isam::RecNo rec = 0;
  isam::FindExact(fs, rb::kPhoneKey, rec, RBKEY(entry.data(), 1));
  if (!isam::EngineOK) return isam::EngineError;
  UndoLog undo;
  for (int k = 1; k <= 2; ++k) {
    const std::string key = RBKEY(entry.data(), k);
    isam::RemoveKey(fs, k, rec, key);
    if (!isam::EngineOK) return undo.Fail();
    undo.Add([fs, k, rec, key] { isam::InsertKey(fs, k, rec, key); });
  }
  isam::RemoveRecord(fs, rec);
  if (!isam::EngineOK) return undo.Fail();
  return 0;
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
