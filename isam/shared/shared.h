// Multi-user operation: file sets shared by several stations (BBS nodes,
// each running its own program, and the BBS itself), coordinated only by
// byte-range locks on each set's dialog file (isam/shared/dialog.h), with the
// before-image journal (isam/shared/journal.h) for journaled sets.
//
// Protocol, as every station keeps it:
//   * a writer holds the writer region and the whole slot area for its whole
//     write-lock period; a reader holds its own slot while it reads, so a
//     writer and readers exclude each other, and writers one another;
//   * lock order: writer region, then slot area; a read lock becomes a write
//     lock by taking the writer region before giving up the own slot;
//   * at the end of a write-lock period the writer writes its pages and
//     headers and publishes which headers changed into every other station's
//     slot; a station that finds bits in its slot drops those keys' cached
//     pages and rereads those headers before it reads, so it never uses a
//     page cached before another station's change;
//   * a journal left by a station that stopped inside a change is replayed
//     by the next station that opens or reads the set.
// The engine never waits: a lock it cannot get fails at once (after at most
// 20 immediate tries on the slot area) with an error of class kRetry, and
// callers retry (platform/retry.h).
//
// The record and key operations of isam/engine.h have their multi-user
// forms built in: on a set opened here they check the lock (writes need the
// write lock, reads take a transient read lock when none is held) and report
// DOS errors as their own 103xx numbers.  On sets opened with OpenFileSet,
// CreateFileSet or OpenFileSetRecovering the lock operations succeed without
// doing anything.
#pragma once
#include <string_view>

#include "isam/engine.h"
#include "isam/shared/net.h"

namespace isam {

// Opens the set and its dialog file (created when missing) for multi-user
// use; a pending journal is replayed when no other station is active.
Status OpenSharedFileSet(FileSet& fs, std::string_view name);
// OpenSharedFileSet, then the journal is switched on for the set.
Status OpenJournaledFileSet(FileSet& fs, std::string_view name);
// Creates the set and opens it for multi-user use, as one step that other
// stations see whole or not at all: under the writer lock of its dialog
// file (created when missing; 10355 while another station holds it, class
// 2: retry) the data and index files are made under names of their own
// (extensions "DA$" and "IX$"), closed clean (failure: 10320, the files
// erased) and then renamed, the data file last; then OpenSharedFileSet.  A
// set that another station created meanwhile is opened as it is.  A create
// that stops half-way leaves no data file under the set's name.
Status CreateSharedFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                           int16_t keyCount, const KeySpecs& keys);
// CreateSharedFileSet, the journal switched on for the set from its first
// change.
Status CreateJournaledFileSet(FileSet& fs, std::string_view name, int32_t recordLength,
                              int16_t keyCount, const KeySpecs& keys);
// Releases a read lock, then closes (a write-locked set is refused: 10321).
Status CloseSharedFileSet(FileSet& fs);
// Single-user open that first replays and removes a dialog file's journal.
Status OpenFileSetRecovering(FileSet& fs, std::string_view name);

Status LockFileSet(FileSet fs);
Status ReadLockFileSet(FileSet fs);
Status UnlockFileSet(FileSet fs);
// Releases every lock of every shared set; the last error met.
Status UnlockAllFileSets();

// Makes the engine route its operations through the multi-user layer.
// Idempotent; NetStart and the opens above call it.
void InstallMultiUser();

}  // namespace isam
