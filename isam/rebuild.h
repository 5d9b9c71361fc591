// RebuildFileSet: a file set rebuilt from its data file alone, with a new
// record layout and every key built afresh.
//
// Files, for a name "P[;Q[;S]]" (blanks removed; Q = P when absent; S = P
// unless a third part is given that differs from Q):
//   P.DAT  the data file; moved aside, then replaced by the rebuilt one
//   Q.IX   created afresh
//   S.SAV  the old data file, read record by record, deleted once copied; a
//          leftover S.SAV (an interrupted rebuild) is used even when P.DAT
//          exists, so a stopped rebuild continues where the data is
//   S.MSG  report of records dropped as duplicates of a unique key, created
//          (replacing an old one) at the first such record; per record:
//            "Key " + the key bytes as built            CR LF
//            "with the number " + key number + " duplicate!"  CR LF
//            "Data record - Dump follows"               CR LF
//            ""                                         CR LF
//            the new record's bytes as they are         CR LF
// Of records with equal keys in a unique key the one with the lowest record
// number stays; S.MSG lists the others in record order.  Single-user: no
// locks; the set is closed on return.
//
// Memory: unless the page cache holds every index page the keys can take,
// the keys go into the index in runs sorted by key, as many records at a
// time as the memory taken from the page cache for it holds (the cache
// keeps a quarter of its buffers, at least 32, and gets the rest back at
// the end).  The key builder is called for each key number in turn, for
// every active record in record order; for a record dropped as a
// duplicate it is called again for its earlier keys at the end of the run.
// A rebuild's index holds the same entries whatever the memory, not always
// in the same pages.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "isam/engine.h"

namespace isam {

inline constexpr uint16_t kErrNoSavFile = 10410;     // P.DAT not movable, no S.SAV
inline constexpr uint16_t kErrRebuildMemory = 10411; // no room for the two buffers
inline constexpr uint16_t kErrRebuildLength = 10412; // a record length above 65535
inline constexpr int32_t kMaxRebuildRecord = 65535;

// The key of a record for key number k (cut to 30 bytes; empty = none).
using KeyBuilder = std::function<std::string(const uint8_t* record, int k)>;
// Fills the new record from the old one; false drops the record.
using RecordConverter = std::function<bool(const uint8_t* oldRecord, uint8_t* newRecord)>;

// What the first dropped record does to an S.MSG already there: replace it
// (a rebuild of its own), or add to it (a rebuild that finishes an earlier
// stopped one, whose report may already list records it dropped).
enum class ReportMode { kReplace, kAppend };

Status RebuildFileSet(std::string_view name, int32_t newRecordLength, int16_t keyCount,
                      const KeySpecs& keys, int32_t oldRecordLength, const KeyBuilder& keyBuilder,
                      const RecordConverter& converter,
                      ReportMode reportMode = ReportMode::kReplace);

}  // namespace isam
