// Brackets for one public operation on a file set: the multi-user entry and
// exit (lock check, transient read lock) and, on journaled sets, the journal
// of the operation (isam/hooks.h says what each hook does).
#pragma once
#include "isam/fileset.h"
#include "isam/hooks.h"
#include "isam/page_cache.h"
#include "platform/process.h"

namespace isam {

// Enter on construction when the set is shared and a multi-user layer is
// installed; Leave on destruction.  ok() is false when Enter refused.
class OpScope {
 public:
  OpScope(FileSetRec& fs, Op op) : fs_(fs), op_(op) {
    MultiUser* mu = Engine().multiUser;
    if (fs.net != nullptr && mu != nullptr) {
      ok_ = mu->Enter(fs, op);
      entered_ = ok_;
    }
  }
  ~OpScope() {
    if (entered_ && Engine().multiUser != nullptr) Engine().multiUser->Leave(fs_, op_);
  }
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;
  bool ok() const { return ok_; }

 private:
  plat::SignalHold hold_;  // first: a terminating signal waits for the whole operation
  FileSetRec& fs_;
  Op op_;
  bool ok_ = true;
  bool entered_ = false;
};

// The journal of one changing operation on a journaled set; a no-op
// otherwise.  Commit() before the first change reaches the disk, End() once
// with the operation's rolled-back error number.
class JournalScope {
 public:
  explicit JournalScope(FileSetRec& fs) : fs_(fs) {
    if (fs_.journaled) ResetFlags();
  }
  bool Commit() {
    MultiUser* mu = Engine().multiUser;
    return !fs_.journaled || mu == nullptr || mu->JournalCommit(fs_);
  }
  void End(uint16_t rolledBack) {
    if (!fs_.journaled) return;
    if (MultiUser* mu = Engine().multiUser) mu->JournalEnd(fs_, rolledBack);
    cache::ClearJournaled(fs_);
    ResetFlags();
  }

 private:
  void ResetFlags() {
    for (int k = 0; k <= fs_.keyCount; ++k) fs_.D(k).headerJournaled = false;
  }
  FileSetRec& fs_;
};

}  // namespace isam
