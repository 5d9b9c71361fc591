// The dialog file (".DIA") of a shared file set: the one file through which
// the stations sharing a file set coordinate.  The BBS uses the same file,
// so every byte below is binding.
//
//   offset  size                        content
//        0  1                           the writer byte: only ever locked and
//                                       unlocked; a new file holds 0
//        1  2                           marker: 2000 (kDialogClean) when no
//                                       journal is pending; otherwise the
//                                       first journal entry starts here
//        3  slot size x (MaxStations+1) change slots; slot s (0..MaxStations)
//                                       at 3 + s x slot size belongs to
//                                       station s (slot 0 is never used by a
//                                       network station)
//
// slot size = (key count + 1) div 8 + 1.  A slot is a bit set, low bit first
// in each byte: bit k (0..key count) = header k changed (0 = data header),
// bit key count + 1 = anything changed at all.
//
// Lock regions (exclusive byte-range locks of the network kind):
//   writer region  offset 0, length 1                 the writer, whole period
//   own slot       its slot                           a reader, while reading
//   slot area      offset 3, slot size x (Max+1)      the writer, whole period
//
// While a journal is pending the bytes from offset 1 on are journal entries
// (journal.h) instead of the marker and the slots.
//
// The functions here act on the open dialog-file slot of a file set; the
// reads and writes report failures through the engine status (isam/io.h),
// the lock functions only answer whether the lock call succeeded.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/fileset.h"
#include "platform/dos_file.h"

namespace isam {

inline constexpr uint32_t kWriterOffset = 0;
inline constexpr uint32_t kWriterLength = 1;
inline constexpr uint32_t kMarkerOffset = 1;
inline constexpr uint16_t kDialogClean = 2000;
inline constexpr uint32_t kSlotsOffset = 3;
inline constexpr uint32_t kPublishChunkMax = 501;  // bytes of slots per write
inline constexpr int kSlotAreaTries = 20;          // immediate, no pause

// Which slots this station sees: fixed for an open shared file set.
struct DialogGeometry {
  uint16_t keyCount = 0;
  uint16_t slotSize = 1;
  uint16_t maxStations = 0;
  uint16_t station = 0;

  uint32_t AreaLength() const {
    return static_cast<uint32_t>(slotSize) * (maxStations + 1u);
  }
  uint32_t OwnSlotOffset() const {
    return kSlotsOffset + static_cast<uint32_t>(station) * slotSize;
  }
};

uint16_t SlotSizeFor(uint16_t keyCount);
DialogGeometry MakeGeometry(uint16_t keyCount, uint16_t maxStations,
                            uint16_t station);

// One slot's bits (slotSize bytes).
using SlotBits = std::vector<uint8_t>;
SlotBits NoBits(const DialogGeometry& g);
SlotBits AllBits(const DialogGeometry& g);
bool TestBit(const SlotBits& b, uint32_t bit);
void SetBit(SlotBits& b, uint32_t bit);
bool IsAllOnes(const SlotBits& b);
inline uint32_t AnyChangeBit(const DialogGeometry& g) { return g.keyCount + 1u; }

// Region locks, through the network kind's primitives (net.h).
bool LockWriter(plat::DosHandle h);
bool UnlockWriter(plat::DosHandle h);
bool LockOwnSlot(plat::DosHandle h, const DialogGeometry& g);
bool UnlockOwnSlot(plat::DosHandle h, const DialogGeometry& g);
// Up to kSlotAreaTries immediate attempts; when all fail the writer region is
// unlocked and false returned.
bool LockSlotArea(plat::DosHandle h, const DialogGeometry& g);
bool LockSlotAreaOnce(plat::DosHandle h, const DialogGeometry& g);
bool UnlockSlotArea(plat::DosHandle h, const DialogGeometry& g);

// Reads bytes 0..2; *clean when the marker is 2000 (a file shorter than 3
// bytes is not clean).  When clean, also reads this station's slot (bytes
// missing at the end of the file count as zero).  slotAreaHeld: the caller
// holds the slot area's lock, so the bytes from 0 to the end of the own
// slot are read at once (the other slots are not read while another
// station may hold its own).
bool ReadMarkerAndSlot(FileSlot& dia, const DialogGeometry& g, bool* clean,
                       SlotBits* slot, bool slotAreaHeld = false);
bool ZeroOwnSlot(FileSlot& dia, const DialogGeometry& g);

// ORs `bits` into every other station's slot, zeroes this station's own
// slot, and writes the marker 2000 in front of the first chunk, so the file
// is clean afterwards.  With all bits set the slots are not read first.
bool Publish(FileSlot& dia, const DialogGeometry& g, const SlotBits& bits);

// Creates a new dialog file holding the single byte 0 (closed again).
// When a file of the name exists already (another station created it a
// moment before) it is left alone and *created is false.
bool CreateDialogFile(const std::string& name, bool* created);
// Cuts the file to its writer byte (empties a journal; the marker and the
// slots are gone until the next publish).
bool CutToWriterByte(FileSlot& dia);

// What `isamtool info` shows; opens the file read-only and changes nothing.
struct DialogInfo {
  bool exists = false;
  bool readable = false;
  uint32_t size = 0;
  bool clean = false;           // marker 2000 present
  bool journalPending = false;  // not clean: the next opener replays it
  uint32_t journalBytes = 0;    // bytes after the writer byte when pending
};
DialogInfo InspectDialog(std::string_view dialogName);

}  // namespace isam
