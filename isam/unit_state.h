// The engine's side of a unit (isam/shared/unit.h): the state of the unit open on
// a file set, kept by the core (records, keys, page cache), which notes what
// the unit changes, and read by the multi-user layer (journal, dialog file),
// which opens the unit, writes its journal, commits and takes back.  Not for
// callers of the engine.
//
// Every changing operation on a journaled set runs in a unit: the caller's
// (BeginUnit), or one of its own that ends with the operation.  A unit is
// open on a set exactly while FileSetRec::unit is set.
//
// Invariants of an open unit:
//   * each index page and each header has at most one image from before the
//     unit in its journal (pages: `noted`; headers: Descriptor::
//     headerJournaled), taken before its first change; pages the unit
//     allocated need none;
//   * record bytes the unit writes are only in `staged` until the commit;
//     `images` holds, for every staged record that existed before the unit
//     and was not free then, its bytes from before the unit;
//   * durable: no byte of the data or index file has changed before the
//     journal entries that restore it are in the dialog file.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "isam/fileset.h"

namespace isam {

struct UnitState {
  bool callers = false;  // begun by BeginUnit (else one operation's own)
  bool durable = false;  // the journal goes to the dialog file (fs.net)
  bool failed = false;   // taken back after a failure: changes are refused
  bool changed = false;  // something was changed since the unit began
  bool opChanged = false;  // the running operation changed something
  std::vector<Descriptor> start;  // every header as the unit found it
  // The journal: entries not yet written, and where the next goes.
  std::vector<uint8_t> pending;
  uint32_t journalEnd = 0;  // set by the multi-user layer as the unit opens
  bool journalHasEntries = false;  // entries have reached the dialog file
  std::set<uint64_t> noted;        // pages journaled or allocated in the unit
  std::set<uint64_t> freed;        // slots (records, pages) freed in the unit
  std::map<RecNo, std::vector<uint8_t>> staged;
  std::map<RecNo, std::vector<uint8_t>> images;
};

inline uint64_t UnitSlot(int k, int32_t n) {
  return (static_cast<uint64_t>(static_cast<uint8_t>(k)) << 32) | static_cast<uint32_t>(n);
}

// The core's notes.  Each does nothing when no unit is open.
inline void UnitNoteChange(FileSetRec& fs) {
  if (fs.unit) fs.unit->changed = fs.unit->opChanged = true;
}
inline bool UnitPageNoted(const FileSetRec& fs, int k, int32_t page) {
  return fs.unit && fs.unit->noted.count(UnitSlot(k, page)) != 0;
}
inline void UnitNotePage(FileSetRec& fs, int k, int32_t page) {
  if (fs.unit) fs.unit->noted.insert(UnitSlot(k, page));
}
inline void UnitNoteFreed(FileSetRec& fs, int k, int32_t n) {
  if (fs.unit) fs.unit->freed.insert(UnitSlot(k, n));
}
inline bool UnitFreed(const FileSetRec& fs, int k, int32_t n) {
  return fs.unit && fs.unit->freed.count(UnitSlot(k, n)) != 0;
}

// Record bytes through the unit: count bytes at byte `at` of record n.
// Staging keeps the whole record; the first time a record is staged its
// bytes are read (unless the write covers it whole) and, when keepImage and
// the record existed before the unit, kept as its image.  False after
// Fail().
bool UnitStageRecord(FileSetRec& fs, RecNo n, uint32_t at, const void* buf, uint32_t count,
                     bool keepImage);
// The staged bytes, when the unit has staged record n; false otherwise.
bool UnitStagedRead(const FileSetRec& fs, RecNo n, uint32_t at, void* out, uint32_t count);

}  // namespace isam
