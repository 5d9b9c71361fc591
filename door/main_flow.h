// RBDOOR's run: the start-up in its order, the title box, the screening,
// the intro dialogue and the test report (local mode) or the callback
// (normal mode), and last Shutdown.
//
// Order of a run, each step named as RunDoor calls it:
//   StartRun            engine start-up hooks; local screen light grey on
//                       black, cleared
//   TakeWorkBuffers     the two work buffers (4,273 and 12,248 bytes)
//   LoadConfiguration   RBCFG.DAT (missing / unreadable: exit 0)
//   LoadMakeWild        WC3X: MAKEWILD.DAT (not found: exit 0), then
//   CheckDoorSys        DOOR.SYS in CATPATH (missing: exit 1)
//   LoadDropFile        the drop file into the run's CallerInfo (missing:
//                       exit 1)
//   LocalModeFor        COMPORT 0, or "/L" as the first argument
//   Classify            the drop file's number
//   StartEngine         page cache (at most 25,000 bytes), network kind and
//                       NetStart
//   LoadWildcatFiles    WC3X: MAKEWILD.DAT again, CONFDESC.DAT
//   OpenRbdataForRun    an upgrade an earlier run left settled, then RBDATA
//                       opened or created
//   OpenPort            normal mode: the serial port (ComInit); a COMPORT
//   CheckCarrier        outside 1..4 is logged and ends the run through
//                       Shutdown without touching a port; so does a port
//                       without carrier (nobody on the line), before
//                       anything is written to it
//   ShowTitle           the title box
//   ScreenCaller        screening and the duplicate check
//   IntroDialogue       the number the caller confirms, then Classify and
//                       ScreenCaller again on it
//   TestReport          local mode, or
//   CallbackDial        normal mode: the callback dialer, then the
//   CallbackSession     callback session, which upgrades the caller
//                       (UpgradeUser) and ends the run through Shutdown
//   Shutdown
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

class Console;
struct Run;

inline constexpr int32_t kPageCacheLimit = 25000;
inline constexpr uint32_t kTitleWaitSeconds = 5;

// Runs the door with the program's arguments (after the program name) in a
// run of its own.  Never returns: every run ends through EndRun (shutdown.h).
[[noreturn]] void RunDoor(const std::vector<std::string>& args);
// The same in a run the caller made (tests: a run-end hook, a scripted line).
[[noreturn]] void RunDoor(Run& run, const std::vector<std::string>& args);

// True for a local test run.
bool LocalModeFor(uint8_t comPort, const std::vector<std::string>& args);

// The title box, then up to kTitleWaitSeconds for a key; input discarded.
void ShowTitle(Console& con);

// The inactivity limit from RB_INACTIVITY_SECONDS (0 = none).
uint32_t InactivityLimitFromEnv();

}  // namespace door
