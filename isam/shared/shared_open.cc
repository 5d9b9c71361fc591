// Opening, creating and closing shared file sets, and the single-user open
// that recovers a journal.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "isam/shared/dialog.h"
#include "isam/io.h"
#include "isam/shared/journal.h"
#include "isam/names.h"
#include "isam/shared/net.h"
#include "isam/shared/shared.h"
#include "isam/shared/shared_errors.h"
#include "isam/shared/shared_internal.h"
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
  // A directory that is not there is no conflict to wait out: 9900.
  if (!exists && !CreateDialogFile(name, &d->created))
    return Fail(EngineError == err::kPathNotFound ? err::kPathNotFound : err::kOpenShared);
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
  (void)CloseFileSet(fs);
  Fail(e);
}

// Step 5: an existing dialog file; repair a pending journal when nobody
// else is active.  The writer region is released in every case.
bool SettleExisting(FileSetRec& fs) {
  NetState& ns = *fs.net;
  bool clean = false;
  SlotBits slot;
  // Read as the server has it now that the writer region is held.
  if (!IoRevalidate(fs.dialog) || !ReadMarkerAndSlot(fs.dialog, ns.geo, &clean, &slot)) {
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
  if (!shared::PublishAll(fs) || !IoPushWrites(fs.dialog)) {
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

namespace {

// Steps 3 to 7 of the shared open, with the dialog file open and its writer
// region held: the set is opened and settled, or everything undone.
void OpenWithDialog(FileSet& fs, const FileSetName& n, DialogOpen& d) {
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
  const Status open = OpenFileSet(opened, n.dataPath, n.indexPath, NetworkOn());
  if (!open.Ok()) {
    const uint16_t e = open.Error() == err::kDosOther ? err::kOpenShared : open.Error();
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

// The files of a new set are made under names of their own and closed
// clean, then take the set's names, the index first, the data file last:
// a set whose data file exists is whole.  No name of the set is ever
// renamed over: this machine's view of the directory may lag behind the
// file server's (a network client that remembers the data file missing),
// and a station that went by it would put an empty set over the one
// another station made.  The data file's name is taken only where the
// server has none (plat::DosRenameNew); where it has one, the set exists
// after all and is opened, with nothing of it touched: an index this
// create placed beside it goes again, and an index that was there already
// is left alone until the data file has its name.  Such an index is what
// a create that stopped left (the same definition gives the same bytes),
// or one left behind without its data file; it is replaced then.  A
// create that stops leaves files under the new names (or an index without
// a data file), which the next create replaces.
inline constexpr std::string_view kNewDataExt = "DA$";
inline constexpr std::string_view kNewIndexExt = "IX$";

// *existed: the server had the set's data file; nothing was made.
bool MakeNewFiles(const FileSetName& n, int32_t recordLength, int16_t keyCount,
                  const KeySpecs& keys, bool* existed) {
  const std::string data = WithExtension(n.dataPath, kDataExt);
  const std::string index = WithExtension(n.indexPath, kIndexExt);
  const std::string newData = WithExtension(n.dataPath, kNewDataExt);
  const std::string newIndex = WithExtension(n.indexPath, kNewIndexExt);
  *existed = false;
  FileSet made = nullptr;
  CreateFileSetFiles(made, newData, newIndex, recordLength, keyCount, keys);
  if (!EngineOK) return false;
  bool ok = CloseFileSet(made).Ok() || Fail(err::kCreateSharedCloseFailed);
  bool indexThere = false;  // an index had the name before this create
  if (ok && keyCount >= 1) ok = IoRenameNew(newIndex, index, &indexThere);
  ok = ok && IoRenameNew(newData, data, existed);
  if (ok && *existed) {
    if (keyCount >= 1 && !indexThere) IoDelete(index);
    IoDelete(newData);
    IoDelete(newIndex);
    Begin();
    return true;
  }
  if (ok && indexThere && !IoReplace(newIndex, index)) {
    const uint16_t e = EngineError;
    IoDelete(data);  // this create's, a moment old: the set is not made
    Fail(e);
    ok = false;
  }
  if (ok && keyCount == 0) {
    IoDelete(index);
    Begin();
  }
  if (!ok) {
    const uint16_t e = EngineError;
    IoDelete(newData);
    IoDelete(newIndex);
    Fail(e);
  }
  return ok;
}

void CreateShared(FileSet& fs, std::string_view name, int32_t recordLength, int16_t keyCount,
                  const KeySpecs& keys, bool journaled) {
  plat::SignalHold hold;  // a terminating signal waits for the whole create
  InstallMultiUser();
  if (IsOpenFileSet(fs)) {
    Fail(err::kAlreadyOpen);
    return;
  }
  if (!CreateCheck(recordLength, keyCount, keys)) return;
  const FileSetName n = SplitFileSetName(name);
  const std::string data = WithExtension(n.dataPath, kDataExt);
  // On a drive other machines share, this machine may remember the set's
  // files as missing while another station made them: it asks the server.
  if (!IoRevalidateEntry(data)) return;
  DialogOpen d;
  if (!OpenDialog(WithExtension(n.dataPath, kDialogExt), &d)) return;
  // Under the writer lock: a station that created the set meanwhile has
  // made it whole already, and it is opened as it is.
  if (!plat::DosExists(data)) {
    bool existed = false;
    if (!MakeNewFiles(n, recordLength, keyCount, keys, &existed)) {
      const uint16_t e = EngineError;
      d.Abandon();
      Fail(e);
      return;
    }
    if (existed && !plat::DosExists(data)) {
      // The server has the set, this machine cannot see it yet: a wait,
      // as for another station's lock, not a set that is missing.
      d.Abandon();
      Fail(err::kOpenShared);
      return;
    }
  }
  OpenWithDialog(fs, n, d);
  if (EngineOK && journaled) fs->journaled = true;
}

}  // namespace

Status OpenSharedFileSet(FileSet& fs, std::string_view name) {
  return RunOperation([&] {
    plat::SignalHold hold;  // a terminating signal waits for the whole operation
    InstallMultiUser();
    if (IsOpenFileSet(fs)) {
      Fail(err::kAlreadyOpen);
      return;
    }
    const FileSetName n = SplitFileSetName(name);
    DialogOpen d;
    if (!OpenDialog(WithExtension(n.dataPath, kDialogExt), &d)) return;
    OpenWithDialog(fs, n, d);
  });
}

Status OpenJournaledFileSet(FileSet& fs, std::string_view name) {
  const Status opened = OpenSharedFileSet(fs, name);
  if (opened.Ok()) fs->journaled = true;
  return opened;
}

Status CreateSharedFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                           int16_t keyCount, const KeySpecs& keys) {
  return RunOperation([&] { CreateShared(fs, name, recordLength, keyCount, keys, false); });
}

Status CreateJournaledFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                              int16_t keyCount, const KeySpecs& keys) {
  return RunOperation([&] { CreateShared(fs, name, recordLength, keyCount, keys, true); });
}

namespace {

// CloseSharedFileSet up to the close: the checks, the read lock released,
// a journal that must stay taken out of the set's hands.
void ReadyToClose(FileSet& fs) {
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
    if (ns->readLocked && !UnlockFileSet(fs).Ok()) {
      Fail(err::kCloseReadUnlock);
      return;
    }
  }
  if (ns != nullptr && ns->keepJournal && fs->dialog.IsOpen()) {
    // The dialog file holds a journal that could not be replayed: it stays
    // for the next opener, also without network (where the close would
    // delete it).
    IoClose(fs->dialog);
    fs->dialog = FileSlot{};
  }
}

}  // namespace

Status CloseSharedFileSet(FileSet& fs) {
  const Status ready = RunOperation([&] { ReadyToClose(fs); });
  // A close that met a critical error leaves the set open, to be closed
  // again later; the network state stays with it (else it goes with the set).
  return ready.Ok() ? CloseFileSet(fs) : ready;
}

Status OpenFileSetRecovering(FileSet& fs, std::string_view name) {
  return RunOperation([&] {
    InstallMultiUser();
    if (!OpenFileSet(fs, name).Ok()) return;
    const FileSetName n = SplitFileSetName(name);
    FileSlot dia;
    dia.name = WithExtension(n.dataPath, kDialogExt);
    if (!plat::DosExists(dia.name)) return;
    if (!IoOpen(dia, kModeSingle)) {
      const uint16_t e = EngineError;
      (void)CloseFileSet(fs);
      Fail(e);
      return;
    }
    fs->dialog = std::move(dia);
    if (!ReplayJournal(*fs)) {
      const uint16_t e = EngineError;
      IoClose(fs->dialog);
      (void)CloseFileSet(fs);
      Fail(e);
      return;
    }
    const bool closed = IoClose(fs->dialog);
    const bool deleted = closed && IoDelete(fs->dialog.name);
    if (!deleted) {
      const uint16_t e = EngineError;
      (void)CloseFileSet(fs);
      Fail(e);
    }
  });
}

}  // namespace isam
