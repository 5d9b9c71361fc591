// Engine internals: the in-memory file set, its descriptors and the
// engine-wide state.  Shared by the single-user core (data files, index
// files, page cache) and the multi-user layer (dialog file, locks, journal),
// which plugs in through isam/hooks.h.
//
// Ownership: the engine's open list (EngineState::open) owns every FileSetRec
// and each FileSetRec owns its descriptor array, its NetState and its open
// unit.  NetState belongs to the multi-user layer, which allocates and
// attaches it (nullptr for a set opened by OpenFileSet/CreateFileSet); it
// goes with the set when CloseFileSet deletes the set.  UnitState
// (isam/unit_state.h) is there while a unit is open on the set.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isam/engine.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"

namespace isam {

inline constexpr int kMaxDepth = 8;          // cursor path entries, tree levels
inline constexpr uint8_t kModeSingle = plat::kModeCompatRW;  // 0x02
inline constexpr uint8_t kModeShared = plat::kModeRWShared;  // 0x42

// One file of the set: the name as built (whole, isam/names.h) and the DOS
// handle, kNoHandle while the file is not open.  The slot owns the handle:
// a slot that goes (with its set, or a local one on an early return)
// closes what it still holds, and with it any lock held through it.
// Move-only; IoClose closes where the close's error counts.
struct FileSlot {
  std::string name;
  plat::DosFile file;
  uint8_t mode = kModeSingle;  // the DOS open mode, for reopening after a commit
  // The handle's file position as the engine's io layer last left it, -1
  // when unknown; lets a transfer that starts where the last one ended skip
  // its seek, and makes a random transfer one positional host call.  Only
  // kept for the data, index and dialog files, whose handles no code outside
  // isam/io.cc moves.
  bool trackPosition = false;
  int64_t position = -1;
  // Opened in a sharing mode (deny none) on a drive that other machines
  // share (plat::DosIsRemote): this machine may cache the file apart from
  // the server, so the multi-user layer revalidates it after taking a lock
  // and pushes what it wrote before giving one up (io.h).  unpushed: written
  // since the last push.  (Any remote file is revalidated once at its open.)
  bool remote = false;
  bool unpushed = false;
  plat::DosHandle handle() const { return file.get(); }
  bool IsOpen() const { return file.IsOpen(); }
};

// One entry of a key cursor: the path went through `page` at item `index`
// (0 = the leftmost child); at the bottom of the path index >= 1 is the item
// the cursor stands on.
struct CursorEntry {
  int32_t page = 0;
  int16_t index = 0;
};

// Descriptor 0 describes the data file, descriptor k (1..key count) key k.
// The header fields (firstFree..duplicates, storedKeys) are the in-memory
// copy of the data header (isam/datafile_format.h) or key header
// (isam/index_format.h); headerDirty says the copy differs from the disk.
struct Descriptor {
  // header values
  int32_t storedKeys = 0;  // keys only: number of entries
  int32_t firstFree = -1;  // first record/page on the free chain, -1 none
  int32_t freeCount = 0;
  int32_t allocated = 0;   // highest record/page number ever allocated
  int32_t size = 0;        // record length (0) or page size in bytes (keys)
  int32_t root = 0;        // keys: root page, 0 when empty
  bool duplicates = false; // keys
  // state
  bool headerDirty = false;
  bool changedThisLock = false;  // multi-user layer
  bool slotReused = false;       // last allocation reused a free slot (1 after creation)
  bool cursorRecovery = false;
  bool cursorValid = false;
  bool headerJournaled = false;  // journaled sets: header entry written in this operation
  // Data file of a single-user set: the status word that RemoveRecord just
  // wrote into record linkOf (the chain head), so that the next
  // InsertRecord need not read it back.  0: nothing known.
  int32_t linkOf = 0;
  int32_t knownLink = 0;
  uint8_t keyLength = 0;   // keys: 1..30
  int32_t rowOffset = 0;   // keys: offset of the key's area in every row
  // key cursor
  uint8_t depth = 0;       // 0 = outside the key
  std::array<CursorEntry, kMaxDepth> path{};
};

struct NetState;  // the multi-user layer's per-set lock state (isam/shared/)
// Frees a NetState (defined by the multi-user layer, where the type is whole).
struct NetStateDelete {
  void operator()(NetState* ns) const;
};
struct UnitState;  // an open unit (isam/unit_state.h)
struct UnitStateDelete {
  void operator()(UnitState* u) const;
};

struct FileSetRec {
  FileSlot data;
  FileSlot index;   // unused when keyCount == 0
  FileSlot dialog;  // multi-user and journaled operation
  uint8_t keyCount = 0;
  int32_t rowSize = 0;   // bytes in one index row (sum of the page sizes)
  int32_t rowCount = 0;  // index rows after row 0 present in the file
  // Rows counted in rowCount that the index file may not reach yet, on a set
  // no other program can open (FillDeferredRows before the close).
  bool rowsDeferred = false;
  std::unique_ptr<Descriptor[]> desc;  // keyCount + 1 entries
  bool headerMarked = false;  // changed since open (shared: since the write lock)
  bool markOnDisk = false;    // this program wrote the modified mark and has not cleared it
  bool journaled = false;     // every change goes through the before-image journal
  bool readOnly = false;      // opened for inspection: nothing is ever written
  std::unique_ptr<NetState, NetStateDelete> net;  // nullptr: single-user set
  std::unique_ptr<UnitState, UnitStateDelete> unit;  // nullptr: no unit open
  Descriptor& D(int k) { return desc[static_cast<size_t>(k)]; }
  const Descriptor& D(int k) const { return desc[static_cast<size_t>(k)]; }
};

class MultiUser;  // isam/hooks.h

struct EngineState {
  std::vector<FileSetRec*> open;  // in order of opening; owns the records
  bool started = false;
  bool writeThrough = false;
  // Set by the multi-user layer (NetStart / NetStop).
  bool networkOn = false;  // NetStart(true): a network kind other than NetNone
  MultiUser* multiUser = nullptr;  // installed by the multi-user layer; may stay nullptr
};

EngineState& Engine();

// True when fs is a handle in the open list.
bool IsOpenFileSet(const FileSetRec* fs);
// Appends a newly opened or created fs to the open list (which then owns
// it); false after Fail(noMemoryError) when the list cannot grow.
bool AddOpenFileSet(FileSetRec* fs, uint16_t noMemoryError);

// CreateFileSet's checks of its arguments (10020, 10050, 10055), and its
// work under whole file names: the data and index file are created and the
// set is left open single-user, any dialog file left alone.
bool CreateCheck(int32_t recordLength, int16_t keyCount, const KeySpecs& keys);
void CreateFileSetFiles(FileSet& out, const std::string& dataFile, const std::string& indexFile,
                        int32_t recordLength, int16_t keyCount, const KeySpecs& keys);

// The status inside the engine: the pair EngineOK / EngineError holds the
// running operation's status (invariant: EngineOK == (EngineError == 0)),
// which every step below the interface sets and reads.  Begin() starts an
// operation (EngineOK := true, EngineError := 0, DOS flags cleared); Fail(n)
// records an error (EngineOK := false, EngineError := n) and returns false;
// MirroredStatus() is the pair as a Status.  Nothing outside the engine
// reads the pair: the interface returns the Status.
extern bool EngineOK;
extern uint16_t EngineError;
void Begin();
bool Fail(uint16_t error);
inline Status MirroredStatus() {
  assert(EngineOK == (EngineError == 0));
  return Status(EngineError);
}

// One operation of the interface: Begin(), the body, then its status, taken
// once every scope of the body has closed (the multi-user layer's Leave,
// run as an OpScope goes, may still renumber the error).
template <typename Body>
Status RunOperation(Body&& body) {
  Begin();
  body();
  return MirroredStatus();
}

}  // namespace isam
