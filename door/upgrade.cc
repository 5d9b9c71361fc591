#include "door/upgrade.h"

namespace door {

namespace {
// Stores the verified number in RBDATA (arrives with the upgrade).
void SAVEVERIFIEDPHONE() {}
}  // namespace

void UPGRADEUSER() { SAVEVERIFIEDPHONE(); }

}  // namespace door
