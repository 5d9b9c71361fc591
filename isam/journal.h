// The before-image journal of a journaled file set, kept in its dialog file
// from offset 1 on while an operation runs.  The BBS writes and replays the
// same journal, so the entries are binding to the byte (integers
// little-endian).  Entries follow one another, each starting with a 16-bit
// tag:
//
//   tag 1..62  page image; the tag is the page's item count
//              +0  2  key number (1..key count)
//              +2  2  not significant (written 0)
//              +4  count x (key length + 9)  the items as on disk
//              then 4  page number, 4  the page's leftmost child
//   tag 1000   header image
//              +0  2  key number (0 = the data file)
//              +2 26  the header: the 21-byte data header (modified mark 0)
//                     and 5 bytes not significant, or the 26-byte key header
//              +28 4  link: -2, or, when the operation took a free slot, the
//                     first-free value after it was taken
//   tag 2000   end of journal (also the end of the file ends it)
//
// Each page and each header is journaled at most once per operation, before
// its first change; replaying the entries in order restores the file set as
// it was before the operation.  An entry cut short by the end of the file
// ends the replay like the end of the file: entries are written before any
// change reaches the disk, so a torn last entry protects nothing yet.
//
// A removed record: the journal holds no record images, so replaying a data
// header entry with link -2 also looks at the header on disk: when it shows
// one more record on the free chain, at its head, than the journaled image
// (the header of an interrupted RemoveRecord reached the disk), that record
// was active before the removal and its status word is set back to 0.
#pragma once
#include <cstdint>

#include "isam/fileset.h"

namespace isam {

inline constexpr uint16_t kTagHeader = 1000;
inline constexpr uint16_t kTagEnd = 2000;
inline constexpr int32_t kJournalNoLink = -2;
inline constexpr uint32_t kHeaderImageBytes = 26;
inline constexpr uint32_t kHeaderEntryBytes = 2 + 2 + kHeaderImageBytes + 4;  // 34

struct PageBuf;

// Adds an entry to the operation's journal (fs.net required); the entries
// reach the file at the set's journal end in one write, JournalFlush, which
// runs before the operation's first write to the data or index file (and
// at its commit).  False after Fail().
bool JournalAppendHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link);
bool JournalAppendPage(FileSetRec& fs, const PageBuf& before);
bool JournalFlush(FileSetRec& fs);

// RemoveRecord's change on a journaled set: the data header (record n at the
// head of the free chain) reaches the disk before n's status word does, so
// that a replay can tell n from the header on disk and make it active again.
// False after Fail(); the caller's journal end then replays.
bool JournaledRemoveRecord(FileSetRec& fs, int32_t n);

// Empties the journal: the dialog file is cut to its writer byte.
bool JournalEmpty(FileSetRec& fs);

// Replays the journal of fs.dialog (open): drops the set's cached pages,
// writes every journaled page and header back, then writes the data header,
// commits the data and index files (unless the network is on) and empties
// the journal.  False after Fail() (10180: unknown tag or bad entry).
bool ReplayJournal(FileSetRec& fs);

}  // namespace isam
