// The keyed-record engine: fixed-length record data files with B-tree index
// files, shared with the BBS, which reads and writes the same files.
//
// Status convention: every operation starts by setting EngineOK := true and
// EngineError := 0, and on failure leaves EngineOK false with an error number
// in EngineError (isam/errors.h).  ErrorClass() sorts that number into
// "not found", "retry", "rolled back" and "fatal".  Nothing throws.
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
// live in isam/shared.h; the file-set internals in isam/fileset.h.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "isam/errors.h"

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

// ---- status ---------------------------------------------------------------
extern bool EngineOK;
extern uint16_t EngineError;
// 0 none, 1 not found, 2 lock conflict / temporary (retry), 3 failed and
// rolled back, 4 fatal, 99 anything else.
int ErrorClass();

// ---- engine ---------------------------------------------------------------
// Once, before anything else: empty open list, no network, write-through off,
// installs the engine's critical-error handler and exit procedure.
void EngineStart();
// Allocates page buffers while free memory (platform/memory.h) stays at
// least reserve plus one buffer; fewer than 8: none kept, 10000.  Returns the
// number of buffers.  A second call adds to the pool.
uint32_t ReservePageCache(int32_t reserve);
void ReleasePageCache();
// Bytes one page buffer takes from free memory (for sizing a cache).
uint32_t PageBufferBytes();
// Commit the data file right after the modified mark is written.
void SetWriteThrough(bool on);

// ---- file sets ------------------------------------------------------------
// name: a path without extension, or "data path;index path" (a third part is
// ignored; blanks are removed).  Extensions "DAT" and "IX" are added.
void CreateFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                   int16_t keyCount, const KeySpecs& keys);
// dataPath/indexPath as the two parts of a name (no extension needed).
// shared selects DOS open mode 0x42 (deny none) instead of 0x02.
void OpenFileSet(FileSet& fs, std::string_view dataPath,
                 std::string_view indexPath, bool shared);
// Single-user convenience: splits the name and opens with shared = false.
void OpenFileSet(FileSet& fs, std::string_view name);
void CloseFileSet(FileSet& fs);
void CloseAllFileSets();
void EraseFileSet(std::string_view name);

// ---- records --------------------------------------------------------------
// buffers are RecordLength(fs) bytes; the first 4 bytes (status word) must
// be 0 in an active record.
void InsertRecord(FileSet fs, RecNo& rec, const void* buffer);
void ReadRecord(FileSet fs, RecNo rec, void* buffer);
void WriteRecord(FileSet fs, RecNo rec, const void* buffer);
void RemoveRecord(FileSet fs, RecNo rec);
int32_t ActiveRecordCount(FileSet fs);
int32_t RecordLength(FileSet fs);

// ---- keys (key numbers 1..key count) ----------------------------------------
void InsertKey(FileSet fs, int keyNo, RecNo rec, std::string_view key);
void RemoveKey(FileSet fs, int keyNo, RecNo rec, std::string_view key);
void FindExact(FileSet fs, int keyNo, RecNo& rec, std::string_view key);
void FindAtLeast(FileSet fs, int keyNo, RecNo& rec, std::string& key);
// Positions on (key, rec); absent: direction > 0 steps to the next entry,
// < 0 returns the one before, 0 fails with 10270.  key receives the entry's
// string when another entry is returned.
void FindKeyRef(FileSet fs, int keyNo, RecNo& rec, std::string& key, int direction);
void FindAfter(FileSet fs, int keyNo, RecNo& rec, std::string& key);
void FindBefore(FileSet fs, int keyNo, RecNo& rec, std::string& key);
// rec/key in: the caller's last entry (used by cursor recovery); out: the
// entry stepped to.
void StepNext(FileSet fs, int keyNo, RecNo& rec, std::string& key);
void StepPrev(FileSet fs, int keyNo, RecNo& rec, std::string& key);
void ResetCursor(FileSet fs, int keyNo);
bool KeyPresent(FileSet fs, int keyNo, RecNo rec, std::string_view key);
int32_t KeyCount(FileSet fs, int keyNo);
void SetCursorRecovery(FileSet fs, int keyNo, bool on);
bool CursorRecovery(FileSet fs, int keyNo);
// Approximate place of (key, rec) as 0..scale, and the entry near
// position/scale (for a scroll bar).
void EstimateKeyPosition(FileSet fs, int keyNo, uint16_t& position, uint16_t scale,
                         std::string_view key, RecNo rec);
void KeyAtEstimate(FileSet fs, int keyNo, uint16_t position, uint16_t scale,
                   std::string& key, RecNo& rec);

// ---- key builders ---------------------------------------------------------
std::string WordToKey(uint16_t value);      // high byte first
uint16_t KeyToWord(std::string_view key);   // reverse of WordToKey
// 6-bit packed text of exactly n bytes ("!".."_" -> 1..63, a..z as A..Z,
// anything else 0), most significant bit first.
std::string PackKey6(std::string_view source, uint8_t n);
std::string UnpackKey6(std::string_view packed);

}  // namespace isam
