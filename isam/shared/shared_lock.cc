// The readers/writer protocol on the dialog file: refresh, publishing, and
// LockFileSet / ReadLockFileSet / UnlockFileSet.
#include <algorithm>
#include <cassert>

#include "isam/shared/dialog.h"
#include "isam/headers.h"
#include "isam/io.h"
#include "isam/shared/journal.h"
#include "isam/shared/net.h"
#include "isam/page_cache.h"
#include "isam/shared/shared.h"
#include "isam/shared/shared_errors.h"
#include "isam/shared/shared_internal.h"
#include "isam/unit_state.h"
#include "platform/process.h"

namespace isam {
namespace shared {
namespace {

NetState& Ns(FileSetRec& fs) { return *fs.net; }

// Applies a slot: any change drops the cached data-file blocks and what
// this machine caches of the data and index files (a remote drive's client
// may hold pages from before the change); for every header whose bit is
// set, drops that key's cached pages and rereads the header; every cursor
// becomes not valid.
// A failure sets refresh-all, so the next refresh reloads everything.
bool ApplySlot(FileSetRec& fs, const SlotBits& bits) {
  NetState& ns = Ns(fs);
  const DialogGeometry& g = ns.geo;
  if (!TestBit(bits, AnyChangeBit(g))) return true;
  cache::DropData(fs);
  bool ok = IoRevalidate(fs.data) && IoRevalidate(fs.index) && ZeroOwnSlot(fs.dialog, g);
  for (int k = 0; ok && k <= fs.keyCount; ++k) {
    if (!TestBit(bits, static_cast<uint32_t>(k))) continue;
    if (k == 0) {
      uint8_t mark = 0;
      ok = ReadDataHeader(fs, &mark);
    } else {
      cache::Drop(fs, k);
      ok = ReadKeyHeader(fs, k);
    }
  }
  for (int k = 1; k <= fs.keyCount; ++k) {
    fs.D(k).cursorValid = false;
    fs.rowCount = std::max(fs.rowCount, fs.D(k).allocated);
  }
  if (!ok) ns.refreshAll = true;
  return ok;
}

// The marker and this station's slot as the server has them: read just
// after a lock was taken, so that what this machine cached of the dialog
// file before the lock is dropped first.
bool ReadSlot(FileSetRec& fs, bool* clean, SlotBits* slot) {
  return IoRevalidate(fs.dialog) &&
         ReadMarkerAndSlot(fs.dialog, Ns(fs).geo, clean, slot, Ns(fs).writeLocked);
}

// Locks the own slot and reads the marker and the slot; on a failure the
// own slot is unlocked again.
bool LockOwnSlotAndRead(FileSetRec& fs, bool* clean, SlotBits* slot) {
  const DialogGeometry& g = Ns(fs).geo;
  if (!LockOwnSlot(fs.dialog.handle(), g)) return Fail(err::kDosOther);
  if (ReadSlot(fs, clean, slot)) return true;
  UnlockOwnSlot(fs.dialog.handle(), g);
  return false;
}

// A journal was left by a station that stopped inside a change: replay it
// holding the write lock, then make everyone reread everything.
bool Repair(FileSetRec& fs, bool inLockFileSet) {
  NetState& ns = Ns(fs);
  if (!IoRevalidate(fs.data) || !IoRevalidate(fs.index) || !ReplayJournal(fs)) return false;
  if (!ApplySlot(fs, AllBits(ns.geo))) return false;
  if (inLockFileSet && fs.journaled) {
    ns.slotsClobbered = true;
    return true;
  }
  return PublishAll(fs);
}

bool RefreshWriteLocked(FileSetRec& fs, bool inLockFileSet) {
  NetState& ns = Ns(fs);
  bool clean = false;
  SlotBits slot;
  if (!ReadSlot(fs, &clean, &slot)) return false;
  if (!clean) return Repair(fs, inLockFileSet);
  if (ns.refreshAll) {
    slot = AllBits(ns.geo);
    ns.refreshAll = false;
  }
  return ApplySlot(fs, slot);
}

// Without the write lock: own slot locked on success.
bool RefreshReader(FileSetRec& fs) {
  NetState& ns = Ns(fs);
  const DialogGeometry& g = ns.geo;
  bool clean = false;
  SlotBits slot;
  if (!LockOwnSlotAndRead(fs, &clean, &slot)) return false;
  if (clean) {
    if (ns.refreshAll) {
      slot = AllBits(g);
      ns.refreshAll = false;
    }
    if (!ApplySlot(fs, slot)) {
      UnlockOwnSlot(fs.dialog.handle(), g);
      return false;
    }
    return true;
  }
  // Journal pending: take the write lock just for the repair.
  UnlockOwnSlot(fs.dialog.handle(), g);
  if (!LockWriter(fs.dialog.handle())) return Fail(err::kLockHeld);
  if (!LockSlotArea(fs.dialog.handle(), g)) return Fail(err::kLockHeld);
  const bool repaired = Repair(fs, false);
  const uint16_t repairError = EngineError;
  const bool released = ReleaseWriteLock(fs);
  if (!repaired) return Fail(repairError);
  if (!released) return false;
  if (!LockOwnSlotAndRead(fs, &clean, &slot)) return false;
  if (!clean) {
    UnlockOwnSlot(fs.dialog.handle(), g);
    return Fail(err::kDosOther);
  }
  if (!ApplySlot(fs, slot)) {
    UnlockOwnSlot(fs.dialog.handle(), g);
    return false;
  }
  return true;
}

// The bit set a write-lock period publishes.
SlotBits ChangedBits(FileSetRec& fs) {
  NetState& ns = Ns(fs);
  if (fs.journaled || ns.slotsClobbered) {
    ns.slotsClobbered = false;
    return AllBits(ns.geo);
  }
  SlotBits b = NoBits(ns.geo);
  if (fs.headerMarked) SetBit(b, AnyChangeBit(ns.geo));
  for (int k = 0; k <= fs.keyCount; ++k) {
    const Descriptor& d = fs.D(k);
    if (d.headerDirty || d.changedThisLock) SetBit(b, static_cast<uint32_t>(k));
  }
  return b;
}

bool WriteSetToDisk(FileSetRec& fs) {
  if (fs.journaled) {
    fs.D(0).headerDirty = false;  // written after each operation
    return true;
  }
  if (!cache::Flush(fs) || !WriteDirtyKeyHeaders(fs)) return false;
  Descriptor& d0 = fs.D(0);
  if (d0.headerDirty) {
    if (!WriteDataHeader(fs, 0)) return false;
    d0.headerDirty = false;
    return true;
  }
  const uint8_t clear = 0;
  if (!IoWriteAt(fs.data, kDhModified, &clear, 1)) return false;
  fs.markOnDisk = false;
  return true;
}

void EndWritePeriod(FileSetRec& fs) {
  Ns(fs).writeLocked = false;
  if (NetworkOn()) fs.headerMarked = false;
}

}  // namespace

bool Refresh(FileSetRec& fs, bool inLockFileSet) {
  return Ns(fs).writeLocked ? RefreshWriteLocked(fs, inLockFileSet) : RefreshReader(fs);
}

bool PublishAll(FileSetRec& fs) {
  return Publish(fs.dialog, Ns(fs).geo, AllBits(Ns(fs).geo));
}

bool PushWrites(FileSetRec& fs) {
  bool ok = IoPushWrites(fs.data);
  ok = IoPushWrites(fs.index) && ok;
  return IoPushWrites(fs.dialog) && ok;
}

bool ReleaseWriteLock(FileSetRec& fs) {
  // Whatever the lock period wrote (pages, headers, a journal, the slots)
  // reaches the server before another station can lock and read.
  const bool pushed = PushWrites(fs);
  const bool area = UnlockSlotArea(fs.dialog.handle(), Ns(fs).geo);
  const bool writer = UnlockWriter(fs.dialog.handle());
  if (!pushed) return false;
  return (area && writer) || Fail(err::kRelockFailed);
}

bool UnlockReader(FileSetRec& fs) {
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  const bool pushed = IoPushWrites(fs.dialog);  // the zeroed own slot
  EngineOK = ok;
  EngineError = error;
  return UnlockOwnSlot(fs.dialog.handle(), Ns(fs).geo) && pushed;
}

void Abandon(FileSetRec& fs, bool keepJournal) {
  NetState& ns = Ns(fs);
  ns.abandoned = true;
  ns.keepJournal = ns.keepJournal || keepJournal;
  fs.readOnly = true;  // MarkModified refuses, CloseFileSet writes nothing
  cache::Drop(fs);
}

bool WriteAndPublish(FileSetRec& fs) {
  // An abandoned set writes nothing; the other stations reread everything,
  // unless a journal is kept for them to replay.
  if (Ns(fs).abandoned) return Ns(fs).keepJournal || PublishAll(fs);
  const SlotBits bits = ChangedBits(fs);
  if (!WriteSetToDisk(fs)) return false;
  // The pages and headers reach the server before the notice of them.
  if (!IoPushWrites(fs.data) || !IoPushWrites(fs.index)) return false;
  for (int k = 0; k <= fs.keyCount; ++k) fs.D(k).changedThisLock = false;
  return Publish(fs.dialog, Ns(fs).geo, bits) && IoPushWrites(fs.dialog);
}

}  // namespace shared

using shared::Refresh;
using shared::ReleaseWriteLock;
using shared::WriteAndPublish;

namespace {

// The set of a lock operation, or nullptr when it has no network state (the
// operation then succeeds without doing anything).  10080 for a handle that
// is not open.
FileSetRec* BeginLockOperation(FileSet fs) {
  if (!IsOpenFileSet(fs)) {
    Fail(err::kNotOpen);
    return nullptr;
  }
  return fs->net == nullptr ? nullptr : fs;
}

// Gives up a write lock just taken because what follows it failed: the
// failure's error number stays the operation's.
bool GiveUpWriteLock(FileSetRec& fs) {
  const uint16_t e = EngineError;
  fs.net->writeLocked = false;
  ReleaseWriteLock(fs);
  return Fail(e);
}

bool LockFromReadLock(FileSetRec& fs) {
  NetState& ns = *fs.net;
  const plat::DosHandle h = fs.dialog.handle();
  if (!LockWriter(h)) return Fail(err::kLockHeld);
  if (!UnlockOwnSlot(h, ns.geo)) {
    UnlockWriter(h);
    return Fail(err::kRelockFailed);
  }
  if (!LockSlotArea(h, ns.geo)) {  // has unlocked the writer
    if (!LockOwnSlot(h, ns.geo)) {
      ns.readLocked = false;
      return Fail(err::kRelockFailed);
    }
    return Fail(err::kLockHeld);
  }
  ns.readLocked = false;
  return true;
}

bool LockFromUnlocked(FileSetRec& fs) {
  NetState& ns = *fs.net;
  const plat::DosHandle h = fs.dialog.handle();
  if (!LockWriter(h)) return Fail(err::kLockHeld);
  if (!LockSlotArea(h, ns.geo)) return Fail(err::kLockHeld);  // writer unlocked
  ns.writeLocked = true;  // for the refresh: it runs with the lock held
  if (!Refresh(fs, true)) return GiveUpWriteLock(fs);
  return true;
}

}  // namespace

Status LockFileSet(FileSet fs) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    FileSetRec* s = BeginLockOperation(fs);
    if (s == nullptr) return;
    NetState& ns = *s->net;
    if (ns.writeLocked) return;
    if (ns.readLocked ? !LockFromReadLock(*s) : !LockFromUnlocked(*s)) return;
    ns.writeLocked = true;
    assert(LocksConsistent(ns));
    for (int k = 0; k <= s->keyCount; ++k) s->D(k).changedThisLock = false;
  });
}

namespace {

bool UnlockWriteLocked(FileSetRec& fs) {
  const bool published = WriteAndPublish(fs);
  const uint16_t e = EngineError;
  const bool released = ReleaseWriteLock(fs);
  shared::EndWritePeriod(fs);
  if (!published) return Fail(e);
  return released;
}

}  // namespace

Status UnlockFileSet(FileSet fs) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    FileSetRec* s = BeginLockOperation(fs);
    if (s == nullptr) return;
    if (s->unit) return void(Fail(err::kUnitState));  // the unit ends first
    NetState& ns = *s->net;
    if (ns.writeLocked) {
      UnlockWriteLocked(*s);
    } else if (ns.readLocked) {
      ns.readLocked = false;
      if (!shared::UnlockReader(*s)) Fail(err::kRelockFailed);
    }
  });
}

Status ReadLockFileSet(FileSet fs) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    FileSetRec* s = BeginLockOperation(fs);
    if (s == nullptr) return;
    if (s->unit) return void(Fail(err::kUnitState));  // the unit ends first
    NetState& ns = *s->net;
    if (ns.readLocked) return;
    const plat::DosHandle h = s->dialog.handle();
    if (ns.writeLocked) {
      if (!WriteAndPublish(*s)) {
        if (EngineError == err::kDosOther) Fail(err::kReadLockDos);
        return;
      }
      if (!UnlockSlotArea(h, ns.geo)) {
        Fail(err::kRelockFailed);
        return;
      }
      if (!LockOwnSlot(h, ns.geo)) {
        LockSlotAreaOnce(h, ns.geo);
        Fail(err::kReadLockDos);
        return;
      }
      if (!UnlockWriter(h)) Fail(err::kRelockFailed);
      ns.readLocked = true;
      shared::EndWritePeriod(*s);
      assert(LocksConsistent(ns));
      return;
    }
    if (!Refresh(*s, false)) {
      if (EngineError == err::kDosOther) Fail(err::kReadLockDos);
      return;
    }
    ns.readLocked = true;
    assert(LocksConsistent(ns));
  });
}

namespace {

// The exit chain met a set in the middle of a changing operation (a signal
// arrived inside one of its file calls, so part of the change may be on
// disk) or inside a unit.  The unit is taken back, the set as it was before
// it; a set changed without a journal is abandoned as it is, its modified
// mark still set on disk (it must be rebuilt, as after a stop without the
// exit chain), rather than closed as clean with a half-done change.  A unit
// that cannot be taken back leaves its journal for the next station.
void SettleInterrupted(FileSetRec& fs) {
  NetState& ns = *fs.net;
  const bool interrupted = ns.changing;
  ns.changing = false;
  if (fs.unit) {
    UnitTakeBack(fs);  // a failure has abandoned the set, keeping the journal
  } else if (interrupted) {
    shared::Abandon(fs, false);
  }
}

}  // namespace

Status UnlockAllFileSets() {
  return RunOperation([&] {
    uint16_t last = 0;
    const std::vector<FileSetRec*> open = Engine().open;  // copy: stable order
    for (FileSetRec* s : open) {
      if (s->net == nullptr) continue;
      if (s->net->changing || s->unit) SettleInterrupted(*s);
      const Status unlocked = UnlockFileSet(s);
      if (!unlocked.Ok()) last = unlocked.Error();
    }
    Begin();
    if (last != 0) Fail(last);
  });
}

}  // namespace isam
