// STAND-IN, to be removed: the start-up step whose code lives in a part of
// the tree that has not landed yet.
#pragma once

namespace door {

void OpenRbdataForRun();  // RBDATA opened journaled, or created

}  // namespace door
