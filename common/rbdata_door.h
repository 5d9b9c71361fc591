// RBDOOR's work on RBDATA: opening (journaled) or creating (shared) the file
// set, looking a number up, and appending a verified number.  The messages
// are the door's; they go out through the callbacks the door supplies, so
// this module needs nothing of the door itself.
//
// Ownership: the caller owns the FileSet variable; these functions fill it
// (open) and use it.  The write lock taken by AppendVerified is kept: the
// door releases it with every other lock when it ends (the engine's exit
// procedure publishes the change to the other nodes then).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/rbdata.h"
#include "isam/engine.h"

namespace rb {

struct RbdataOutput {
  std::function<void(std::string_view)> log;       // the node's activity log
  std::function<void(std::string_view)> console;   // to the caller (and locally)
  std::function<void(std::string_view)> progress;  // a local progress line
};

// The file-set name: DATPATH with "RBDATA" appended directly.
std::string RbdataSetName(std::string_view datpath);

// After EngineStart, the page cache and NetStart: an existing RBDATA.DAT is
// opened with OpenJournaledFileSet, else the set is created with
// CreateJournaledFileSet (journaled from its first change, and whole or not
// there at all).  A conflict with another node (its write lock, or its
// create of the set) is retried like every RBDATA step below, each attempt
// looking again whether the set is there.  Not Ok when the door must end
// (the message has been shown and logged).
isam::Status OpenRbdata(std::string_view datpath, isam::FileSet& fs, const RbdataOutput& out);

// A lock conflict (class kRetry: another node holds the set) is retried by
// every operation below, kRbdataAttempts attempts kRbdataRetryMs apart with a
// progress line after each; the status returned is the last attempt's (and,
// for the open and the append, a failure is logged).
inline constexpr int kRbdataAttempts = 20;
inline constexpr uint32_t kRbdataRetryMs = 500;

// KeyPresent on the phone key: has tells whether the number is stored.
isam::Status RbdataHasNumber(isam::FileSet fs, std::string_view phone, bool& has,
                             const RbdataOutput& out = {});
// FindExact on the phone key, then ReadRecord into *rec.  A number not
// stored: the lookup's status (class kNotFound).
isam::Status RbdataFindOwner(isam::FileSet fs, std::string_view phone, RBDATAREC* rec,
                             const RbdataOutput& out = {});

// LockFileSet, a lock conflict retried as above; nothing is logged.
isam::Status LockRbdata(isam::FileSet fs, const RbdataOutput& out = {});

// The day number of a date for the date-verified field: days since
// 1 January 1600, low 16 bits.
uint16_t RbdataDate(uint16_t year, uint8_t month, uint8_t day);
// Today's date in that form (the system clock).
uint16_t RbdataToday();

// Appends a verified number: LockFileSet, then InsertRecord and InsertKey on
// both keys as one unit (isam/shared/unit.h), with the progress lines and, on
// failure, the log line: nothing of the entry is stored unless all of it
// is.  A number that another node stored after the duplicate check is found
// under the lock before anything is written, and logged as index 1's
// refusal (10230, which is then the status).  A commit that fails is logged
// as the data file's ("Error Writing RB Data File. ERROR = 10005").  Not Ok
// when the door must end; the write lock is kept either way.
isam::Status AppendVerified(isam::FileSet fs, std::string_view phone, std::string_view name,
                            uint16_t dateVerified, const RbdataOutput& out);

}  // namespace rb
