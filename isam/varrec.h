// Variable-length records: a record of any size stored as a chain of
// fixed-length sections of a data file with record length L.  The BBS reads
// its message base in this format, so the sections are binding (integers
// little-endian):
//
//   first section (an ordinary record: the caller indexes its number)
//     0      L-6  the first L-6 bytes of the data (the data starts with the
//                 caller's 4-byte status word 0)
//     L-6    2    data bytes used in this section (at most L-6)
//     L-4    4    record number of the first continuation section, 0 = none
//   continuation section
//     0      1    1, so the status word is never 0 and a sequential scan
//                 never takes the section for an active record
//     1      L-7  the next part of the data
//     L-6    2    data bytes used (at most L-7)
//     L-4    4    record number of the next continuation section, 0 = last
//
// Bytes after a section's used count are written as zeros.  Reading follows
// the links from the first section and appends each section's used bytes.
//
// The section buffer is owned by the engine: SetVarRecBuff allocates it
// (from the platform's free memory), ReleaseVarRecBuff frees it.
#pragma once
#include <cstdint>
#include <vector>

#include "isam/engine.h"

namespace isam {

inline constexpr uint8_t kContinuationMark = 1;
inline constexpr int32_t kSectionTrailer = 6;  // used count + link
// InsertVarRecord without a section buffer of at least the record length.
inline constexpr uint16_t kErrNoVarRecBuff = 10430;

// True when a buffer of size bytes could be had (it replaces an earlier
// one); false otherwise.  No engine error goes with a false: the buffer is
// memory of the program's, not a file's.
bool SetVarRecBuff(uint16_t size);
void ReleaseVarRecBuff();
// Stores n bytes of data as a chain of sections (continuations from the
// last to the first, then the first section) with InsertRecord, which on a
// shared set needs the write lock; rec receives the first section's number.
// Any InsertRecord failure stops at once; sections already added stay.
Status InsertVarRecord(FileSet fs, RecNo& rec, const void* data, uint16_t n);
// Reads the variable-length record whose first section is rec into out
// (the data of every section in order; no section buffer needed).  A used
// count larger than its section, a link back into the chain or more
// sections than the file holds fail with kDamaged, out holding what was read.
Status ReadVarRecord(FileSet fs, RecNo rec, std::vector<uint8_t>& out);

}  // namespace isam
