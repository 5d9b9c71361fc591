// The multi-user layer's side of isam/hooks.h: the lock rules and error
// numbers of the record and key operations on shared sets, and the units
// with their journal (isam/shared/unit.cc, isam/shared/journal.cc).
#include <cassert>

#include "isam/headers.h"
#include "isam/hooks.h"
#include "isam/io.h"
#include "isam/shared/journal.h"
#include "isam/shared/net.h"
#include "isam/page_cache.h"
#include "isam/shared/shared.h"
#include "isam/shared/shared_errors.h"
#include "isam/shared/shared_internal.h"
#include "isam/unit_state.h"

namespace isam {
namespace {

// Per operation: whether it changes the set, its error when the write lock
// is missing, and the number a DOS error (10140) is reported as.
struct OpRule {
  bool writes;
  uint16_t noLock;
  uint16_t dosError;
};

OpRule RuleFor(Op op) {
  switch (op) {
    case Op::InsertRecord: return {true, err::kInsertRecordNoLock, err::kInsertRecordDos};
    case Op::WriteRecord: return {true, err::kWriteRecordNoLock, err::kWriteRecordDos};
    case Op::RemoveRecord: return {true, err::kRemoveRecordNoLock, err::kRemoveRecordDos};
    case Op::InsertKey: return {true, err::kInsertKeyNoLock, err::kInsertKeyDos};
    case Op::RemoveKey: return {true, err::kRemoveKeyNoLock, err::kRemoveKeyDos};
    case Op::ReadRecord: return {false, 0, err::kReadRecordDos};
    case Op::FindExact: return {false, 0, err::kFindExactDos};
    case Op::FindAtLeast: return {false, 0, err::kFindAtLeastDos};
    case Op::FindAfter:
    case Op::FindBefore: return {false, 0, err::kFindNeighbourDos};
    case Op::KeyPresent: return {false, 0, err::kKeyPresentDos};
    case Op::StepNext: return {false, 0, err::kStepNextDos};
    case Op::StepPrev: return {false, 0, err::kStepPrevDos};
    case Op::FindKeyRef: return {false, 0, err::kFindKeyRefDos};
    case Op::EstimateKeyPosition: return {false, 0, err::kEstimateKeyPositionDos};
    case Op::KeyAtEstimate: return {false, 0, err::kKeyAtEstimateDos};
    case Op::KeyCount: return {false, 0, err::kKeyCountDos};
    case Op::ResetCursor: return {false, 0, 0};
  }
  return {false, 0, 0};
}

// Operations that touch no file need no lock.
bool NeedsNoLock(Op op) { return op == Op::ResetCursor; }

class SharedLayer final : public MultiUser {
 public:
  bool Enter(FileSetRec& fs, Op op) override {
    NetState& ns = *fs.net;
    assert(LocksConsistent(ns));
    const OpRule rule = RuleFor(op);
    if (rule.writes) {
      if (!ns.writeLocked) return Fail(rule.noLock);
      ns.changing = true;
      return true;
    }
    if (NeedsNoLock(op) || ns.writeLocked || ns.readLocked) return true;
    if (!shared::Refresh(fs, false)) {
      if (EngineError == err::kDosOther) Fail(rule.dosError);
      return false;
    }
    ns.transient = true;
    return true;
  }

  void Leave(FileSetRec& fs, Op op) override {
    NetState& ns = *fs.net;
    assert(LocksConsistent(ns));
    const OpRule rule = RuleFor(op);
    if (rule.writes) ns.changing = false;
    if (ns.transient) {
      ns.transient = false;
      if (!shared::UnlockReader(fs) && EngineOK) {
        Fail(err::kTransientUnlock);
      }
    }
    if (!EngineOK && EngineError == err::kDosOther && rule.dosError != 0) {
      Fail(rule.dosError);
    }
  }

  bool JournalHeader(FileSetRec& fs, int k, const Descriptor& before,
                     int32_t link) override {
    return JournalAppendHeader(fs, k, before, link);
  }

  bool JournalPage(FileSetRec& fs, const PageBuf& before) override {
    return JournalAppendPage(fs, before);
  }

  bool JournalFlush(FileSetRec& fs) override { return isam::JournalFlush(fs); }

  bool OperationBegin(FileSetRec& fs) override { return UnitOperationBegin(fs); }

  void OperationEnd(FileSetRec& fs, uint16_t rolledBack) override {
    UnitOperationEnd(fs, rolledBack);
  }

  void TakeBackUnit(FileSetRec& fs) override { UnitTakeBack(fs); }

  Status CloseShared(FileSet& fs) override { return CloseSharedFileSet(fs); }

  // The exit procedure releases what it can and goes on whatever it meets.
  void UnlockAll() override { (void)UnlockAllFileSets(); }
};

}  // namespace

void InstallMultiUser() {
  // Never destroyed: the engine's exit procedure, run from atexit after
  // static objects are gone, still calls through it.
  static SharedLayer* const layer = new SharedLayer;
  Engine().multiUser = layer;
}

}  // namespace isam
