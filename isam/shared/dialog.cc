/*
 * Carries out the byte-level exchange by which stations sharing a file set tell each other what
 * has changed. A writing station ORs its change bits into the slots of the others, where they pile
 * up until each owner reads and zeroes its slot. The offsets and lengths come from a
 * DialogGeometry that the caller builds once and passes in. The reading and writing functions take
 * no locks themselves, so the caller must already hold the region it touches: the writer byte
 * first, then the slot area.
 */
#include "isam/shared/dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "isam/io.h"
#include "platform/dos_file_owner.h"
#include "platform/le_bytes.h"
#include "isam/shared/net.h"

namespace isam {
namespace {

using plat::le::GetU16;

// Reads up to n bytes at offset of a file of `size` bytes, as far as the
// file goes; the rest of buf is zero.
bool ReadWithin(FileSlot& dia, uint32_t size, uint32_t offset, uint8_t* buf, uint32_t n,
                uint32_t* got) {
  std::memset(buf, 0, n);
  *got = 0;
  // Returns before the unsigned subtraction below, which would wrap for an offset past the end; a
  // missing tail is a success with zero bytes got.
  if (size <= offset) return true;
  *got = std::min(n, size - offset);
  return IoReadAt(dia, offset, buf, *got);
}

// The same, the file's size asked first.
bool ReadUpTo(FileSlot& dia, uint32_t offset, uint8_t* buf, uint32_t n,
              uint32_t* got) {
  uint32_t size = 0;
  if (!IoFileSize(dia, &size)) return false;
  return ReadWithin(dia, size, offset, buf, n, got);
}

}  // namespace

// The highest bit used is keyCount + 1, so the slot must reach byte (keyCount + 1) / 8. With 6
// keys that is bit 7 and one byte; with 7 keys it is bit 8 and two bytes.
uint16_t SlotSizeFor(uint16_t keyCount) {
  return static_cast<uint16_t>((keyCount + 1) / 8 + 1);
}

DialogGeometry MakeGeometry(uint16_t keyCount, uint16_t maxStations,
                            uint16_t station) {
  DialogGeometry g;
  g.keyCount = keyCount;
  g.slotSize = SlotSizeFor(keyCount);
  g.maxStations = maxStations;
  g.station = station;
  return g;
}

SlotBits NoBits(const DialogGeometry& g) { return SlotBits(g.slotSize, 0); }
SlotBits AllBits(const DialogGeometry& g) { return SlotBits(g.slotSize, 0xFF); }

// A bit beyond the slot reads as clear, and SetBit ignores one.
bool TestBit(const SlotBits& b, uint32_t bit) {
  const uint32_t byte = bit / 8;
  return byte < b.size() && (b[byte] & (1u << (bit % 8))) != 0;
}

void SetBit(SlotBits& b, uint32_t bit) {
  const uint32_t byte = bit / 8;
  if (byte < b.size()) b[byte] = static_cast<uint8_t>(b[byte] | (1u << (bit % 8)));
}

bool IsAllOnes(const SlotBits& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0xFF; });
}

bool LockWriter(plat::DosHandle h) {
  return NetLockRegion(h, kWriterOffset, kWriterLength);
}
bool UnlockWriter(plat::DosHandle h) {
  return NetUnlockRegion(h, kWriterOffset, kWriterLength);
}
bool LockOwnSlot(plat::DosHandle h, const DialogGeometry& g) {
  return NetLockRegion(h, g.OwnSlotOffset(), g.slotSize);
}
bool UnlockOwnSlot(plat::DosHandle h, const DialogGeometry& g) {
  return NetUnlockRegion(h, g.OwnSlotOffset(), g.slotSize);
}
bool LockSlotAreaOnce(plat::DosHandle h, const DialogGeometry& g) {
  return NetLockRegion(h, kSlotsOffset, g.AreaLength());
}
// The caller must hold the writer region on entry and must not unlock it again after a false
// return.
bool LockSlotArea(plat::DosHandle h, const DialogGeometry& g) {
  for (int i = 0; i < kSlotAreaTries; ++i) {
    if (LockSlotAreaOnce(h, g)) return true;
  }
  UnlockWriter(h);
  return false;
}
bool UnlockSlotArea(plat::DosHandle h, const DialogGeometry& g) {
  return NetUnlockRegion(h, kSlotsOffset, g.AreaLength());
}

// False means a failed read. A file that is not clean gives true with *clean false and leaves
// *slot untouched, so test *clean before using the bits.
bool ReadMarkerAndSlot(FileSlot& dia, const DialogGeometry& g, bool* clean,
                       SlotBits* slot, bool slotAreaHeld) {
  uint32_t got = 0;
  uint32_t size = 0;
  *clean = false;
  if (!IoFileSize(dia, &size)) return false;
  if (slotAreaHeld) {
    // The buffer starts zeroed and the marker alone decides cleanness, so a file ending before the
    // own slot yields zero bits for it.
    std::vector<uint8_t> head(g.OwnSlotOffset() + g.slotSize);
    if (!ReadWithin(dia, size, 0, head.data(), static_cast<uint32_t>(head.size()), &got))
      return false;
    *clean = got >= kSlotsOffset && GetU16(head.data() + kMarkerOffset) == kDialogClean;
    if (*clean) slot->assign(head.begin() + g.OwnSlotOffset(), head.end());
    return true;
  }
  uint8_t head[kSlotsOffset] = {};
  if (!ReadWithin(dia, size, 0, head, sizeof head, &got)) return false;
  *clean = got == sizeof head && GetU16(head + kMarkerOffset) == kDialogClean;
  if (!*clean) return true;
  *slot = NoBits(g);
  return ReadWithin(dia, size, g.OwnSlotOffset(), slot->data(), g.slotSize, &got);
}

bool ZeroOwnSlot(FileSlot& dia, const DialogGeometry& g) {
  const SlotBits zero = NoBits(g);
  return IoWriteAt(dia, g.OwnSlotOffset(), zero.data(), g.slotSize);
}

// Bits lost with a cut file are not recovered here: its missing slots count as zero, so the others
// receive just `bits`.
bool Publish(FileSlot& dia, const DialogGeometry& g, const SlotBits& bits) {
  // Whole slots only: at slot size 2 a chunk takes 250 slots, 500 bytes.
  const uint32_t perChunk = std::max<uint32_t>(1, kPublishChunkMax / g.slotSize);
  const uint32_t slots = g.maxStations + 1u;
  const bool allOnes = IsAllOnes(bits);
  constexpr uint32_t kMarkerBytes = kSlotsOffset - kMarkerOffset;
  // The marker goes in front of the first chunk.
  std::vector<uint8_t> buf(kMarkerBytes + perChunk * g.slotSize);
  plat::le::PutU16(buf.data(), kDialogClean);
  uint8_t* chunk = buf.data() + kMarkerBytes;
  for (uint32_t first = 0; first < slots; first += perChunk) {
    const uint32_t count = std::min(perChunk, slots - first);
    const uint32_t len = count * g.slotSize;
    const uint32_t at = kSlotsOffset + first * g.slotSize;
    std::memset(chunk, 0, len);
    uint32_t got = 0;
    // The size is asked again for each chunk, since writing the previous one may have lengthened
    // the file.
    if (!allOnes && !ReadUpTo(dia, at, chunk, len, &got)) return false;
    for (uint32_t s = first; s < first + count; ++s) {
      uint8_t* slot = chunk + (s - first) * g.slotSize;
      for (uint16_t i = 0; i < g.slotSize; ++i) {
        slot[i] = s == g.station ? 0 : static_cast<uint8_t>(slot[i] | bits[i]);
      }
    }
    // Marker and first slots are adjacent, bytes 1 and 2 and then 3 onward, so one write covers
    // both.
    const bool ok = first == 0 ? IoWriteAt(dia, kMarkerOffset, buf.data(), len + kMarkerBytes)
                               : IoWriteAt(dia, at, chunk, len);
    if (!ok) return false;
  }
  return true;
}

bool CreateDialogFile(const std::string& name, bool* created) {
  FileSlot f;
  f.name = name;
  bool existed = false;
  *created = false;
  if (!IoCreateNew(f, &existed)) return false;
  if (existed) return true;  // another station was first
  *created = true;
  const uint8_t zero = 0;
  // A one-byte file has no marker, so it reads as not clean until the first publish.
  const bool wrote = IoWriteAt(f, 0, &zero, 1);
  const bool closed = IoClose(f);
  return wrote && closed;
}

bool CutToWriterByte(FileSlot& dia) {
  // The truncation goes to the handle directly, so the remembered file position is given up first.
  dia.position = -1;
  if (dia.remote) dia.unpushed = true;
  const plat::DosErr e = plat::DosTruncateAt(dia.handle(), kWriterLength);
  // A critical-error flag counts as failure even when the call itself reports success.
  if (e == plat::kDosOk && !Flags().critical && !Flags().netCritical) return true;
  return Fail(Flags().critical ? err::kCritical : err::kDosOther);
}

DialogInfo InspectDialog(std::string_view dialogName) {
  DialogInfo info;
  info.exists = plat::DosExists(dialogName);
  if (!info.exists) return info;
  plat::DosFile file;
  if (file.Open(dialogName, plat::kModeReadShared) != plat::kDosOk) return info;
  const plat::DosHandle h = file.get();
  uint8_t head[kSlotsOffset] = {};
  uint16_t got = 0;
  uint32_t pos = 0;
  info.readable = plat::DosFileSize(h, &info.size) == plat::kDosOk &&
                  plat::DosSeek(h, 0, plat::kSeekSet, &pos) == plat::kDosOk &&
                  plat::DosRead(h, head, sizeof head, &got) == plat::kDosOk;
  if (info.readable) {
    info.clean = got == sizeof head && GetU16(head + kMarkerOffset) == kDialogClean;
    // A new one-byte file also shows as pending, with journalBytes 0; an unclean file of 60 bytes
    // shows 59.
    info.journalPending = !info.clean;
    if (info.journalPending && info.size > kWriterLength) {
      info.journalBytes = info.size - kWriterLength;
    }
  }
  (void)file.Close();
  return info;
}

}  // namespace isam
