// Data file layout, byte by byte (all integers little-endian), and the
// header reads and writes that the core and the multi-user layer share.
//
// The data file is an array of records of one length L (>= 21); record n is
// at n * L.  Record 0 is the header:
//   0  4  first free     first deleted record, -1 when none
//   4  4  free count     deleted records on the free chain
//   8  4  allocated      highest record number ever allocated
//  12  4  record length  L
//  16  4  key count      0..100, written sign-extended, read from byte 16 only
//  20  1  modified mark  0 = closed cleanly, 1 = changes in progress
//  21 ..  reserved       zero at creation, never written afterwards
// Every record starts with a 4-byte status word: 0 in an active record, the
// next deleted record (-1 at the end) in a deleted one.
//
// The key headers are described in isam/index_format.h.
#pragma once
#include <cstdint>

#include "isam/fileset.h"

namespace isam {

inline constexpr int kDataHeaderBytes = 21;
inline constexpr int kDhFirstFree = 0;
inline constexpr int kDhFreeCount = 4;
inline constexpr int kDhAllocated = 8;
inline constexpr int kDhRecordLength = 12;
inline constexpr int kDhKeyCount = 16;
inline constexpr int kDhModified = 20;
inline constexpr int32_t kNoFree = -1;

// Writes descriptor 0 as the 21-byte header with the given modified mark.
bool WriteDataHeader(FileSetRec& fs, uint8_t mark);
// Reads the data header into descriptor 0 (and the key count).  Checks the
// record length (>= 21) and the key count (<= 100); damaged: 10010 / 10060.
// *mark receives byte 20.
bool ReadDataHeader(FileSetRec& fs, uint8_t* mark);
// Writes / reads key k's 26-byte header (reading checks it against the
// index file: damaged values give 10010).
bool WriteKeyHeader(FileSetRec& fs, int k);
// Key k's row offset must be set; a page size that is not 62 * n + 564 for
// n = 1..30 (or that differs from the key's known length) gives 10120.
bool ReadKeyHeader(FileSetRec& fs, int k);
// After reading the key headers: every key's pages must lie inside the index
// file (else 10010); the row count becomes at least the largest allocation.
bool CheckIndexExtent(FileSetRec& fs);
// The value checks an open makes, shared with the journal replay, which
// must not write what the next open refuses.  A data header: record length
// >= 21, counts not negative, free count <= allocated, chain head -1 or in
// 1..allocated, records 0..allocated inside a file of fileSize bytes.  A key
// header: the same counts and chain head, stored keys not negative, root in
// 0..allocated (its pages against the index file: CheckIndexExtent).
bool DataHeaderValuesSound(const Descriptor& d, uint32_t fileSize);
bool KeyHeaderValuesSound(const Descriptor& d);
// Writes every dirty key header and clears the dirty flags.
bool WriteDirtyKeyHeaders(FileSetRec& fs);

// Before every change: sets the header-marked flag and, unless a journal
// protects the change (a journaled set, or a unit kept in the dialog file)
// or the mark is on disk already, writes the mark 1 (committing the data
// file under write-through).
bool MarkModified(FileSetRec& fs);
// The modified mark a header written now must carry: 1 while this program's
// mark is on disk (a change without journal is still in progress).
uint8_t MarkToKeep(const FileSetRec& fs);

// Before header k changes inside a unit (every journaled change runs in
// one): the header's image from before the unit goes into the journal the
// first time (`before`, with the link value: -2, or the first-free value
// after a free slot was taken); a later slot taken off the chain adds its
// link.  Does nothing without a unit.
inline constexpr int32_t kJournalNoLinkValue = -2;
bool JournalHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link);
inline bool JournalHeader(FileSetRec& fs, int k) {
  return JournalHeader(fs, k, fs.D(k), kJournalNoLinkValue);
}

}  // namespace isam
