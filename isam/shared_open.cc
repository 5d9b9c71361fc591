// Opening, creating and closing shared file sets, and the single-user open
// that recovers a journal.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "isam/dialog.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/names.h"
#include "isam/net.h"
#include "isam/shared.h"
#include "isam/shared_errors.h"
#include "isam/shared_internal.h"
#include "platform/process.h"

namespace isam {
namespace {

uint8_t DialogMode() { return NetworkOn() ? kModeShared : kModeSingle; }

bool CriticalMet() { return Flags().critical || Flags().netCritical; }

// The dialog file being opened, owned here until it is attached to the set.
struct DialogOpen {
  FileSlot slot;
  bool created = false;

  // Undoes everything but the file set: unlock, close, delete when created.
  void Abandon() {
    if (slot.IsOpen()) {
      UnlockWriter(slot.handle());
      slot.file.Close();
    }
    if (created) plat::DosDelete(slot.name);
  }
};

// Steps 1 and 2: the dialog file exists (created when missing), is open and
// its writer region locked by us.
bool OpenDialog(const std::string& name, DialogOpen* d) {
  d->slot.name = name;
  d->slot.trackPosition = true;  // journal entries: one positional write each
  const bool exists = plat::DosExists(name);
  if (CriticalMet()) return Fail(err::kOpenShared);
  if (!exists && !CreateDialogFile(name, &d->created)) return Fail(err::kOpenShared);
  if (!IoOpen(d->slot, DialogMode()) || !LockWriter(d->slot.handle())) {
    d->Abandon();
    return Fail(err::kOpenShared);
  }
  return true;
}

// Detaches and closes a set whose shared open failed after OpenFileSet.
void CloseAfterFailure(FileSet& fs, DialogOpen* d) {
  const uint16_t e = EngineError;
  const std::unique_ptr<NetState, NetStateDelete> ns = std::move(fs->net);  // freed here
  d->slot = std::move(fs->dialog);
  fs->dialog = FileSlot{};
  d->Abandon();
  CloseFileSet(fs);
  Fail(e);
}

// Step 5: an existing dialog file; repair a pending journal when nobody
// else is active.  The writer region is released in every case.
bool SettleExisting(FileSetRec& fs) {
  NetState& ns = *fs.net;
  bool clean = false;
  SlotBits slot;
  if (!ReadMarkerAndSlot(fs.dialog, ns.geo, &clean, &slot)) {
    const uint16_t e = CriticalMet() ? err::kOpenShared : EngineError;
    if (!UnlockWriter(fs.dialog.handle())) return Fail(err::kOpenWriterUnlock);
    return Fail(e);
  }
  if (clean) return UnlockWriter(fs.dialog.handle()) || Fail(err::kOpenWriterUnlock);
  if (!LockSlotAreaOnce(fs.dialog.handle(), ns.geo)) {
    UnlockWriter(fs.dialog.handle());
    return Fail(err::kOpenShared);  // another station is still at work
  }
  const bool repaired = ReplayJournal(fs) && shared::PublishAll(fs);
  const uint16_t e = EngineError;
  const bool released = shared::ReleaseWriteLock(fs);
  if (!repaired) return Fail(e);
  return released;
}

// Step 6: a new dialog file: write marker and slots, mark the files
// shareable, release the writer region.
bool SettleNew(FileSetRec& fs) {
  if (!shared::PublishAll(fs)) {
    UnlockWriter(fs.dialog.handle());
    return false;
  }
  const bool shareable = NetMarkShareable(fs.data.name) &&
                         (!fs.index.IsOpen() || NetMarkShareable(fs.index.name)) &&
                         NetMarkShareable(fs.dialog.name);
  if (!shareable) {
    UnlockWriter(fs.dialog.handle());
    return Fail(err::kNotShareable);
  }
  return UnlockWriter(fs.dialog.handle()) || Fail(err::kOpenWriterUnlock);
}

}  // namespace

void NetStateDelete::operator()(NetState* ns) const { delete ns; }

void OpenSharedFileSet(FileSet& fs, std::string_view name) {
  plat::SignalHold hold;  // a terminating signal waits for the whole operation
  Begin();
  InstallMultiUser();
  if (IsOpenFileSet(fs)) {
    Fail(err::kAlreadyOpen);
    return;
  }
  const FileSetName n = SplitFileSetName(name);
  DialogOpen d;
  if (!OpenDialog(WithExtension(n.dataPath, kDialogExt), &d)) return;
  const bool dataExists = plat::DosExists(WithExtension(n.dataPath, kDataExt));
  if (!dataExists) {
    const uint16_t e = CriticalMet() ? err::kOpenShared : err::kNotFound;
    d.Abandon();
    Fail(e);
    return;
  }
  std::unique_ptr<NetState, NetStateDelete> ns(new (std::nothrow) NetState);
  if (ns == nullptr) {
    d.Abandon();
    Fail(err::kNoNetMemory);
    return;
  }
  FileSet opened = nullptr;
  OpenFileSet(opened, n.dataPath, n.indexPath, NetworkOn());
  if (!EngineOK) {
    const uint16_t e = EngineError == err::kDosOther ? err::kOpenShared : EngineError;
    d.Abandon();
    Fail(e);
    return;
  }
  opened->dialog = std::move(d.slot);
  d.slot = FileSlot{};
  opened->net = std::move(ns);
  opened->net->geo = MakeGeometry(opened->keyCount, MaxStations(), StationNumber());
  // A station that created the file may come second to the writer lock:
  // the first settled the bare file as an existing one (nothing to replay,
  // everything published), and the creator's publish only adds bits.
  const bool settled = d.created ? SettleNew(*opened) : SettleExisting(*opened);
  if (!settled) {
    CloseAfterFailure(opened, &d);
    return;
  }
  fs = opened;
}

void OpenJournaledFileSet(FileSet& fs, std::string_view name) {
  OpenSharedFileSet(fs, name);
  if (EngineOK) fs->journaled = true;
}

void CreateSharedFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                         int16_t keyCount, const KeySpecs& keys) {
  Begin();
  if (IsOpenFileSet(fs)) {
    Fail(err::kAlreadyOpen);
    return;
  }
  FileSet created = nullptr;
  CreateFileSet(created, name, recordLength, keyCount, keys);
  if (!EngineOK) return;
  CloseFileSet(created);
  if (!EngineOK) {
    EraseFileSet(name);
    Fail(err::kCreateSharedCloseFailed);
    return;
  }
  OpenSharedFileSet(fs, name);
}

void CloseSharedFileSet(FileSet& fs) {
  Begin();
  if (!IsOpenFileSet(fs)) {
    Fail(err::kNotOpen);
    return;
  }
  const NetState* ns = fs->net.get();
  if (ns != nullptr) {
    if (ns->writeLocked) {
      Fail(err::kCloseWriteLocked);
      return;
    }
    if (ns->readLocked) {
      UnlockFileSet(fs);
      if (!EngineOK) {
        Fail(err::kCloseReadUnlock);
        return;
      }
    }
  }
  if (ns != nullptr && ns->keepJournal && fs->dialog.IsOpen()) {
    // The dialog file holds a journal that could not be replayed: it stays
    // for the next opener, also without network (where the close would
    // delete it).
    IoClose(fs->dialog);
    fs->dialog = FileSlot{};
  }
  // A close that met a critical error leaves the set open, to be closed
  // again later; the network state stays with it (else it goes with the set).
  CloseFileSet(fs);
}

void OpenFileSetRecovering(FileSet& fs, std::string_view name) {
  Begin();
  InstallMultiUser();
  OpenFileSet(fs, name);
  if (!EngineOK) return;
  const FileSetName n = SplitFileSetName(name);
  FileSlot dia;
  dia.name = WithExtension(n.dataPath, kDialogExt);
  if (!plat::DosExists(dia.name)) return;
  if (!IoOpen(dia, kModeSingle)) {
    const uint16_t e = EngineError;
    CloseFileSet(fs);
    Fail(e);
    return;
  }
  fs->dialog = std::move(dia);
  if (!ReplayJournal(*fs)) {
    const uint16_t e = EngineError;
    IoClose(fs->dialog);
    CloseFileSet(fs);
    Fail(e);
    return;
  }
  const bool closed = IoClose(fs->dialog);
  const bool deleted = closed && IoDelete(fs->dialog.name);
  if (!deleted) {
    const uint16_t e = EngineError;
    CloseFileSet(fs);
    Fail(e);
  }
}

}  // namespace isam
