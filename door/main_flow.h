// RBDOOR's run: the start-up in its order, the title box, the screening,
// the intro dialogue and the test report (local mode) or the callback
// (normal mode), and last Shutdown.
//
// Order of a run:
//   1 engine start-up hooks; local screen light grey on black, cleared
//   2 the two work buffers (4,273 and 12,248 bytes)
//   3 RBCFG.DAT                          (missing / unreadable: exit 0)
//   4 WC3X: MAKEWILD.DAT, DOOR.SYS check (not found: exit 0 / exit 1)
//   5 the drop file into CallerInfo      (missing: exit 1)
//   6 LocalMode: COMPORT 0, or "/L" as the first argument
//   7 Classify
//   8 page cache (at most 25,000 bytes), network kind and NetStart
//   9 WC3X: MAKEWILD.DAT again, CONFDESC.DAT
//  10 RBDATA opened or created
//  11 normal mode: the serial port (ComInit); a COMPORT outside 1..4 is
//     logged and ends the run through Shutdown without touching a port; so
//     does a port without carrier (nobody on the line), before anything is
//     written to it
//  12 the title box
//  13 screening and the duplicate check
//  14 the intro dialogue (classifies and screens the confirmed number)
//  15 local: the test report; normal: the callback dialer (CallbackDial),
//     then the callback session (CallbackSession), which upgrades the
//     caller (UpgradeUser) and ends the run through Shutdown
//  16 Shutdown
//
// Environment: RB_INACTIVITY_SECONDS (decimal seconds; unset, empty, 0 or
// unreadable = no limit) ends a run whose caller has typed nothing at a
// prompt for that long: "     No input for n seconds, exiting." is logged and
// the run ends through Shutdown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace door {

inline constexpr int32_t kPageCacheLimit = 25000;
inline constexpr uint32_t kTitleWaitSeconds = 5;

// Runs the door with the program's arguments (after the program name).
// Never returns: every run ends through EndRun (shutdown.h).
[[noreturn]] void RunDoor(const std::vector<std::string>& args);

// True for a local test run.
bool LocalModeFor(uint8_t comPort, const std::vector<std::string>& args);

// The title box, then up to kTitleWaitSeconds for a key; input discarded.
void ShowTitle();

// The inactivity limit from RB_INACTIVITY_SECONDS (0 = none).
uint32_t InactivityLimitFromEnv();

}  // namespace door
