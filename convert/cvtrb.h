// CVTRB: rebuilds RBDATA in the current directory from its data file,
// converting records of the previous 57-byte layout to the current 61-byte
// one (common/rbdata.h) and building both keys afresh.  All file work is
// RebuildFileSet's (isam/rebuild.h); this module supplies the definition,
// the two callbacks and the screen lines.
//
// Screen lines, in order:
//   0xFE " Allocating Memory"            (progress line)
//   "Not Enough Memory"                  when the page cache cannot be had
//   the title line
//   per copied record:  "Adding " NAME " to Data File" + 10 blanks
//   per key built:      "Adding " text " to index # " k + 25 blanks
//                       (text: PHONENUMBER upper-cased for key 1, NAME for 2;
//                       also for the keys taken back from a dropped record)
//   and, as this system's own additions, one closing line when the rebuild
//   failed ("Conversion failed. ERROR = n (what n means)") or when the data file already
//   has the current layout and was left untouched (kAlreadyConverted), and
//   one line before a rebuild that finishes a stopped one (kFinishing).
//
// What a run does (ChooseJob), by what it finds:
//   RBDATA.SAV of 57-byte records     continues the stopped conversion
//   RBDATA.SAV of 61-byte records     continues the stopped finishing rebuild
//   no RBDATA.SAV, RBDATA.DAT with 61-byte records: left untouched when the
//     set is complete (opens, modified mark clear, passes the integrity
//     check, every active record has exactly its keys); otherwise a rebuild
//     stopped after RBDATA.SAV was deleted (or a damaged set): rebuilt from
//     its records as they stand (KeepRecord, no conversion), duplicates of
//     key 1 dropped and added to RBDATA.MSG after what an earlier run wrote
//   anything else                     converts (57-byte records)
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cvtrb {

using LineOut = std::function<void(std::string_view)>;

inline constexpr const char* kSetName = "RBDATA";
inline constexpr const char* kDataFile = "RBDATA.DAT";
inline constexpr const char* kSavFile = "RBDATA.SAV";
inline constexpr int32_t kCacheReserve = 25000;
inline constexpr uint16_t kStation = 1;
inline constexpr const char* kTitle =
    "CVTRB - Ringback verified-phone database converter";
inline constexpr const char* kAlreadyConverted =
    "RBDATA.DAT already has the current record layout: left untouched.";
inline constexpr const char* kFailed = "Conversion failed. ERROR = ";
// Exit codes: a run that leaves a converted (or untouched, complete) set,
// and one that converted nothing (no page cache, a failed rebuild).
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr const char* kFinishing =
    "RBDATA.DAT has the current record layout but is incomplete: rebuilding it from its records.";

enum class Job { kConvert, kFinish, kLeaveAlone };
// What this run does with the files in the current directory (needs the
// page cache).
Job ChooseJob();

// The converter: false for a deleted old record; else fills all 61 bytes of
// the new record and writes its line.
bool OldToNew(const uint8_t* oldRecord, uint8_t* newRecord, const LineOut& out);
// The finishing rebuild's converter: false for a deleted record; else the
// 61 bytes as they are, and the same line as OldToNew.
bool KeepRecord(const uint8_t* oldRecord, uint8_t* newRecord, const LineOut& out);
// The key builder for key 1 (phone) and key 2 (name); writes its line.
std::string EntryKey(const uint8_t* record, int k, const LineOut& out);

// The closing line of a failed rebuild: kFailed, the number and what it
// means here.
std::string FailureLine(uint16_t error);

// The whole run (after EngineStart); returns the exit code.
int RunCvtrb(const LineOut& out);

}  // namespace cvtrb
