// The door's single closing routine and the way every run ends.
//
// Shutdown is the only end of a run once the configuration is loaded (apart
// from the early exits of the start-up and unexpected I/O errors): it clears
// the screen, releases the engine's locks, closes every file set, releases
// the page cache and leaves network mode, closes the serial port, frees the
// start-up buffers and ends the process with exit code 0.
//
// EndRun(run, code) is the end of the process for every door exit,
// Shutdown's included: it runs the run's end hook when it has one (the
// in-process tests install one that throws, so a whole door run can be
// driven and inspected inside one test program), else plat::ProgramExit(code)
// (which runs the exit chain).  Door code therefore keeps nothing open
// across a call that may end the run except through RAII or the exit chain.
#pragma once

namespace door {

struct Run;

inline constexpr int kExitDone = 0;         // every end through Shutdown
inline constexpr int kExitNoDropFile = 1;   // the drop file (or DOOR.SYS) missing
inline constexpr int kExitNoPort = 1;       // the caller's port cannot be opened

// code: kExitDone but for the one run that cannot reach its caller at all
// (kExitNoPort), which the BBS must not take for a finished door.
[[noreturn]] void Shutdown(Run& run, int code = kExitDone);
[[noreturn]] void EndRun(const Run& run, int code);

}  // namespace door
