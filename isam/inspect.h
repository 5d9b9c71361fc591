// Read-only inspection of a file set (isamtool, the tests): an open that
// never writes, and the integrity checker.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "isam/engine.h"
#include "isam/rebuild.h"

namespace isam {

// Opens the data and index files read-only (deny none) and registers the
// set like OpenFileSet, with the same checks except that a set modified mark
// is accepted (*markSet tells).  Every changing operation on the handle
// fails; CloseFileSet writes nothing.
Status OpenFileSetReadOnly(FileSet& fs, std::string_view name, bool* markSet);

// For a set that OpenFileSetReadOnly refused: the header values that made
// it refuse, one line each in words ("key 1: root page 57 beyond the 40
// pages allocated", "data: record length 7 below 21").  Empty when the data
// file cannot be opened at all or nothing in the headers is wrong (the open
// failed for another reason: no file handle left, say).
std::vector<std::string> CheckHeaders(std::string_view name);

// The integrity check of an open file set: the data header, the record free
// chain and, for every key, the tree (ascending order under the key's
// comparison, 31..62 items in every page but the root, 1..62 in the root,
// all leaves at one depth, at most 8 levels, key length bytes within the
// key length, children within the key's pages, no page twice), the stored
// key count, the page free chain, and that every entry names an active
// record.  One line per problem; empty when the set is sound.  Uses cached
// pages where the cache holds them, so it sees what the engine sees.
std::vector<std::string> CheckFileSet(FileSet fs);

// For a set whose key builder is known (RBDATA's): every active record has
// exactly one entry in each key k for which build(record, k) is not empty,
// holding that key, and every entry names an active record whose key it
// is.  One line per record or entry that does not; empty when they all
// match.  Meant for a set that passed CheckFileSet (it walks the keys with
// the cursor).
std::vector<std::string> CheckKeysMatchRecords(FileSet fs, const KeyBuilder& build);
// The same for the keys listed only (a set whose other keys no record
// field of ours gives).
std::vector<std::string> CheckKeysMatchRecords(FileSet fs, const KeyBuilder& build,
                                               const std::vector<int>& keys);

// The header values of an open set, as the engine holds them.
struct KeyInfo {
  int keyLength = 0;
  bool duplicates = false;
  int32_t pageSize = 0, rowOffset = 0;
  int32_t root = 0, allocated = 0, firstFree = -1, freeCount = 0, storedKeys = 0;
};
struct FileSetInfo {
  std::string dataFile, indexFile;
  int32_t recordLength = 0, allocated = 0, firstFree = -1, freeCount = 0;
  int keyCount = 0;
  int32_t rowSize = 0, rowCount = 0;
  std::vector<KeyInfo> keys;  // keys[0] is key 1
};
Status DescribeFileSet(FileSet fs, FileSetInfo& info);

}  // namespace isam
