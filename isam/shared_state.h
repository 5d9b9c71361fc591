// The multi-user layer's state of one shared file set (FileSetRec::net).
// Allocated by OpenSharedFileSet, freed by CloseSharedFileSet after the core
// has closed the files; nobody else writes it.
//
// Lock invariants (what this station holds on the dialog file):
//   writeLocked  -> writer region + slot area
//   readLocked   -> own slot
//   transient    -> own slot, for the one read operation running now
// writeLocked and readLocked are never both true; transient only when
// neither is.
#pragma once
#include <cstdint>

#include "isam/dialog.h"

namespace isam {

struct NetState {
  bool writeLocked = false;
  bool readLocked = false;
  bool refreshAll = false;      // the next refresh reloads every header
  bool slotsClobbered = false;  // the journal overwrote the slots: publish all
  bool transient = false;
  DialogGeometry geo;           // slot size, slot area, this station's slot
  // The journal of the operation running now (journaled sets).
  uint32_t journalEnd = kMarkerOffset;  // where the next entry goes
  bool journalHasEntries = false;
};

}  // namespace isam
