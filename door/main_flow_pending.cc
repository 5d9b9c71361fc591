// STAND-IN, to be removed (see main_flow_pending.h): until the engine's
// multi-user open lands, the run goes on without RBDATA (the duplicate
// check then finds nothing).
#include "door/main_flow_pending.h"

namespace door {

void OpenRbdataForRun() {}

}  // namespace door
