// Brackets for one public operation on a file set: the multi-user entry and
// exit (lock check, transient read lock) and the operation's place in a
// unit (isam/hooks.h says what each hook does).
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

// A changing operation's place in a unit (isam/unit_state.h): on a
// journaled set outside a caller's unit the operation runs in one of its
// own, committed by End(); in a caller's unit a failure takes the whole unit
// back.  ok() is false (10005) when the caller's unit was taken back
// already: the operation then changes nothing.  End() once, with the
// operation's number for "failed and taken back"; the destructor ends an
// operation that returned early with its error as it stands.
class JournalScope {
 public:
  explicit JournalScope(FileSetRec& fs) : fs_(fs) {
    MultiUser* mu = Engine().multiUser;
    ok_ = mu == nullptr || mu->OperationBegin(fs_);
    ended_ = !ok_;
  }
  ~JournalScope() { End(0); }
  JournalScope(const JournalScope&) = delete;
  JournalScope& operator=(const JournalScope&) = delete;
  bool ok() const { return ok_; }
  void End(uint16_t rolledBack) {
    if (ended_) return;
    ended_ = true;
    if (MultiUser* mu = Engine().multiUser) mu->OperationEnd(fs_, rolledBack);
  }

 private:
  FileSetRec& fs_;
  bool ok_ = true;
  bool ended_ = false;
};

// A changing operation refused on its arguments (a key number out of
// range, a key too long, record 0): the error is set, and inside a caller's
// unit the unit is taken back as after any other failure of its
// operations.
inline void RefuseChange(FileSetRec& fs, uint16_t error) {
  Fail(error);
  JournalScope refused(fs);
}

}  // namespace isam
