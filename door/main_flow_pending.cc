// STAND-IN, to be removed (see main_flow_pending.h).  Until the Wildcat!
// configuration readers and the door's RBDATA open land, these steps do
// nothing.
#include "door/main_flow_pending.h"

#if __has_include("door/bbs/wildcat_cfg.h")
#include "door/bbs/wildcat_cfg.h"
#define RB_HAVE_WILDCAT_CFG 1
#endif

namespace door {

void LoadWildcatSystem() {
#ifdef RB_HAVE_WILDCAT_CFG
  LOADMAKEWILD();
#endif
}

void LoadWildcatConferences() {
#ifdef RB_HAVE_WILDCAT_CFG
  LOADCONFDESC();
#endif
}

void OpenRbdataForRun() {}

}  // namespace door
