// The keyed-record engine: fixed-length record data files with B-tree index
// files, shared with the BBS, which reads and writes the same files.
//
// Status convention: every operation that can fail returns its Status
// (isam/status.h): Ok(), or the error number (isam/errors.h) in Error(),
// whose Class() sorts it into "not found", "retry", "rolled back" and
// "fatal".  Results come back through the reference parameters.  Nothing
// throws.
//
// Ownership: the engine owns every open file set and the page cache.  A
// caller holds a FileSet variable (a handle); it must be nullptr before
// CreateFileSet/OpenFileSet, which fill it, and CloseFileSet sets it back to
// nullptr.  A handle that is not in the engine's open list is refused with
// 10080 by every operation.
//
// Key strings are byte strings of 1..30 bytes (longer ones are cut to 30
// where a search takes them), compared as unsigned bytes, shorter first.
// Record numbers are 32-bit signed; record 0 is a data file's header.
//
// The multi-user operations (NetStart, OpenSharedFileSet, LockFileSet, ...)
// live in isam/shared/shared.h; the file-set internals in isam/fileset.h.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "isam/errors.h"
#include "isam/status.h"

namespace isam {

struct FileSetRec;
using FileSet = FileSetRec*;  // opaque handle; the engine owns the record
using RecNo = int32_t;

inline constexpr int kMaxKeys = 100;
inline constexpr int kMaxKeyLength = 30;
inline constexpr int32_t kMinRecordLength = 21;

// One key's definition, 2 bytes as the callers store it.
struct KeySpec {
  uint8_t keyLength = 0;   // 1..30
  uint8_t duplicates = 0;  // 0 = unique, non-zero = duplicates allowed
};
using KeySpecs = std::array<KeySpec, kMaxKeys>;  // the first key-count are used

// ---- engine ---------------------------------------------------------------
// Once, before anything else: empty open list, no network, write-through off,
// installs the engine's critical-error handler and exit procedure.
void EngineStart();
// Allocates page buffers while free memory (platform/memory.h) stays at
// least reserve plus one buffer; fewer than 8: none kept, 10000.  *buffers
// (when given) receives the number of buffers in the pool.  A second call
// adds to the pool.
Status ReservePageCache(int32_t reserve, uint32_t* buffers = nullptr);
void ReleasePageCache();
// Bytes one page buffer takes from free memory (for sizing a cache).
uint32_t PageBufferBytes();
// Commit the data file right after the modified mark is written.
void SetWriteThrough(bool on);

// ---- file sets ------------------------------------------------------------
// name: a path without extension, or "data path;index path" (a third part is
// ignored; blanks are removed).  Extensions "DAT" and "IX" are added.
Status CreateFileSet(FileSet& fs, std::string_view name, int32_t recordLength, int16_t keyCount,
                     const KeySpecs& keys);
// dataPath/indexPath as the two parts of a name (no extension needed).
// shared selects DOS open mode 0x42 (deny none) instead of 0x02.
Status OpenFileSet(FileSet& fs, std::string_view dataPath, std::string_view indexPath, bool shared);
// Single-user convenience: splits the name and opens with shared = false.
Status OpenFileSet(FileSet& fs, std::string_view name);
Status CloseFileSet(FileSet& fs);
// Closes every open set (shared ones as CloseSharedFileSet does); the first
// error met.
Status CloseAllFileSets();
Status EraseFileSet(std::string_view name);

// ---- records --------------------------------------------------------------
// buffers are RecordLength(fs) bytes; the first 4 bytes (status word) must
// be 0 in an active record.
Status InsertRecord(FileSet fs, RecNo& rec, const void* buffer);
Status ReadRecord(FileSet fs, RecNo rec, void* buffer);
Status WriteRecord(FileSet fs, RecNo rec, const void* buffer);
Status RemoveRecord(FileSet fs, RecNo rec);
// Records in use (allocated less free); the set's record length.  0 when
// the status is not Ok.
Status ActiveRecordCount(FileSet fs, int32_t& count);
Status RecordLength(FileSet fs, int32_t& length);

// ---- keys (key numbers 1..key count) ----------------------------------------
Status InsertKey(FileSet fs, int keyNo, RecNo rec, std::string_view key);
Status RemoveKey(FileSet fs, int keyNo, RecNo rec, std::string_view key);
Status FindExact(FileSet fs, int keyNo, RecNo& rec, std::string_view key);
Status FindAtLeast(FileSet fs, int keyNo, RecNo& rec, std::string& key);
// Positions on (key, rec); absent: direction > 0 steps to the next entry,
// < 0 returns the one before, 0 fails with 10270.  key receives the entry's
// string when another entry is returned.
Status FindKeyRef(FileSet fs, int keyNo, RecNo& rec, std::string& key, int direction);
Status FindAfter(FileSet fs, int keyNo, RecNo& rec, std::string& key);
Status FindBefore(FileSet fs, int keyNo, RecNo& rec, std::string& key);
// rec/key in: the caller's last entry (used by cursor recovery); out: the
// entry stepped to.
Status StepNext(FileSet fs, int keyNo, RecNo& rec, std::string& key);
Status StepPrev(FileSet fs, int keyNo, RecNo& rec, std::string& key);
Status ResetCursor(FileSet fs, int keyNo);
// present: whether the key holds (key, rec) (a unique key: key alone);
// false when the status is not Ok.
Status KeyPresent(FileSet fs, int keyNo, RecNo rec, std::string_view key, bool& present);
// The key's number of entries; 0 when the status is not Ok.
Status KeyCount(FileSet fs, int keyNo, int32_t& count);
Status SetCursorRecovery(FileSet fs, int keyNo, bool on);
// on: the key's cursor recovery; false when the status is not Ok.
Status CursorRecovery(FileSet fs, int keyNo, bool& on);
// Approximate place of (key, rec) as 0..scale, and the entry near
// position/scale (for a scroll bar).
Status EstimateKeyPosition(FileSet fs, int keyNo, uint16_t& position, uint16_t scale,
                           std::string_view key, RecNo rec);
Status KeyAtEstimate(FileSet fs, int keyNo, uint16_t position, uint16_t scale, std::string& key,
                     RecNo& rec);

// ---- key builders ---------------------------------------------------------
std::string WordToKey(uint16_t value);      // high byte first
uint16_t KeyToWord(std::string_view key);   // reverse of WordToKey
// 6-bit packed text of exactly n bytes ("!".."_" -> 1..63, a..z as A..Z,
// anything else 0), most significant bit first.
std::string PackKey6(std::string_view source, uint8_t n);
std::string UnpackKey6(std::string_view packed);

}  // namespace isam
