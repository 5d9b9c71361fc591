// The before-image journal of a file set, kept in its dialog file from
// offset 1 on while a unit of changes runs (isam/shared/unit.h).  The BBS writes and replays the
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
// A unit (isam/shared/unit.h: several operations that reach the files as one;
// every journaled operation runs in one) writes one journal: the image from
// before the unit of each page and each header it changes, once, before the
// first change reaches the disk; replaying the entries in order restores
// the file set as it was before the unit.  When the unit takes a second or
// later slot off a free chain whose header is journaled already, two more
// header entries follow for it: the header just before that slot was taken
// with the slot's link, which puts the link back into the slot, then the
// header from before the unit again, so that the last image of the header
// in the journal is still the one from before the unit.
//
// Record images.  The entries above hold no record bytes.  A unit that
// rewrites a record (WriteRecord), removes one (its status word becomes a
// chain link) or writes a new record into a slot it freed itself ends its
// journal with the end tag and, after it, the images of those records from
// before the unit, in this engine's own block (integers little-endian):
//   +0  4  kRecordImagesMark
//   +4  4  image count c
//          c times: 4 record number, 4 byte count (the record length),
//          the bytes
//   then 4 check: FNV-1a over every byte of the block before it
// This engine's replay writes them back after the entries.  A station that
// knows only the entries stops at the end tag and leaves the record bytes
// as the data file holds them; since a unit writes its record bytes last,
// after every index page and header, only a stop between those last writes
// and the emptying of the journal leaves such a station a rewritten or
// removed record under its old keys.  Everything else (pages, headers, the
// links of slots taken off a chain) it restores as this engine does.
//
// An entry cut short by the end of the file ends the replay like the end of
// the file: entries are written before any change reaches the disk, so a
// torn last entry protects nothing yet (and a write of entries that fails
// is cut off again).
//
// A removed record in a journal without record images (another program's,
// one operation): replaying its only data header entry with link -2 also
// looks at the header on disk: when it shows one more record on the free
// chain, at its head, than the journaled image (the header of an
// interrupted RemoveRecord reached the disk), that record was active before
// the removal and its status word is set back to 0.
#pragma once
#include <cstdint>
#include <vector>

#include "isam/fileset.h"

namespace isam {

inline constexpr uint16_t kTagHeader = 1000;
inline constexpr uint16_t kTagEnd = 2000;
inline constexpr int32_t kJournalNoLink = -2;
inline constexpr uint32_t kHeaderImageBytes = 26;
inline constexpr uint32_t kHeaderEntryBytes = 2 + 2 + kHeaderImageBytes + 4;  // 34

struct PageBuf;

inline constexpr uint32_t kRecordImagesMark = 0x474D4952;  // "RIMG"

// Adds an entry to the open unit's journal (fs.unit required).  The
// entries reach the dialog file in one write, JournalFlush, which runs
// before the unit's first write to the data or index file (and at its
// commit); a unit kept in memory never writes them.  False after Fail().
bool JournalAppendHeader(FileSetRec& fs, int k, const Descriptor& before, int32_t link);
bool JournalAppendPage(FileSetRec& fs, const PageBuf& before);
bool JournalFlush(FileSetRec& fs);
// The commit's flush: the entries not yet written, then (when the unit has
// record images) the end tag and the images.  A write that fails is cut off
// again, so the journal ends with the last whole flush.
bool JournalFlushFinal(FileSetRec& fs);
// The unit's whole journal as bytes (a unit kept in memory: for taking it
// back).
std::vector<uint8_t> UnitJournalBytes(const FileSetRec& fs);

// Empties the journal: the dialog file is cut to its writer byte.
bool JournalEmpty(FileSetRec& fs);

// Replays the journal of fs.dialog (open): drops the set's cached pages,
// writes every journaled page, header and record image back, then writes
// the data header, commits the data and index files (unless the network is
// on) and empties the journal.  False after Fail() (10180: unknown tag or
// bad entry).
bool ReplayJournal(FileSetRec& fs);
// The same for a journal in memory (a unit kept in memory): nothing is
// committed and there is no dialog file to empty.
bool ReplayJournalBytes(FileSetRec& fs, const std::vector<uint8_t>& journal);
// Forgets the set's cached pages and rereads its headers (a shared set: as
// the files hold them): what a unit changed only in memory is gone.
void DiscardCachedChanges(FileSetRec& fs);

}  // namespace isam
