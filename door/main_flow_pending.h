// STAND-IN, to be removed: the start-up steps whose code lives in other
// parts of the tree that have not landed yet.  Each forwards to the real
// operation as soon as its header is in the tree (see main_flow_pending.cc).
#pragma once

namespace door {

void LoadWildcatSystem();       // LOADMAKEWILD
void LoadWildcatConferences();  // LOADCONFDESC
void OpenRbdataForRun();        // RBDATA opened journaled, or created

}  // namespace door
