// The multi-user layer's state of one shared file set (FileSetRec::net).
// Allocated by OpenSharedFileSet, owned by the set: freed with it when the
// core's close deletes the set; nobody else writes it.
//
// Lock invariants (what this station holds on the dialog file):
//   writeLocked  -> writer region + slot area
//   readLocked   -> own slot
//   transient    -> own slot, for the one read operation running now
// writeLocked and readLocked are never both true; transient only when
// neither is.
#pragma once
#include <cstdint>

#include "isam/shared/dialog.h"

namespace isam {

struct NetState {
  bool writeLocked = false;
  bool readLocked = false;
  bool refreshAll = false;      // the next refresh reloads every header
  bool slotsClobbered = false;  // the journal overwrote the slots: publish all
  bool transient = false;
  DialogGeometry geo;           // slot size, slot area, this station's slot
  // A changing operation has entered and not yet left.  Still true when the
  // exit chain runs means a signal stopped the operation half-way (inside
  // one of its file calls).
  bool changing = false;
  // Set by the exit chain for such a set: nothing of it is written any more
  // (its pages and headers are half-changed).  keepJournal: its journal
  // could not be replayed, so nothing is published over it either; the next
  // station replays it.
  bool abandoned = false;
  bool keepJournal = false;
};

// The lock invariants above (asserted where the flags change).
inline bool LocksConsistent(const NetState& ns) {
  return !(ns.writeLocked && ns.readLocked) &&
         !(ns.transient && (ns.writeLocked || ns.readLocked));
}

}  // namespace isam
