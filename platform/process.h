// The program's run-time services: the command line, the environment, its
// own directory, the exit-procedure chain and the exit code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace plat {

// Called first by every program's main().  Installs handlers for SIGTERM,
// SIGHUP and SIGINT (a BBS sends them to a door whose caller dropped) that end
// the program through the exit chain.  SIGPIPE is ignored: a write to a pipe
// or socket whose reader has gone (a transcript piped into `head`, a network
// line whose peer left) fails with an error the caller sees (EPIPE) instead
// of killing the program past its exit chain.
void ProcessStart(int argc, char** argv);

const std::vector<std::string>& Args();  // arguments after the program name
std::string ProgramDir();                // directory of the executable
std::string GetEnv(const char* name);    // "" when unset

// The exit chain: procedures run in reverse order of installation when the
// program ends by ProgramExit, RunTimeError, a return from main() or one of
// the signals above.  Returns an id for RemoveExitProc.
int AddExitProc(std::function<void()> proc);
void RemoveExitProc(int id);

[[noreturn]] void ProgramExit(int code);

// A line for standard error that is written once the exit chain has run,
// after the screen has been restored, so a program running full-screen in
// a terminal leaves it readable there.  line ends without a newline.
void NoteAtExit(const std::string& line);

// For a program run as a service: SIGTERM is how its manager stops it, so
// it then ends with exit code 0 instead of 128 + 15 (the exit chain runs as
// for the other signals).
void EndNormallyOnTerm();

// Holds the terminating signals off a piece of work that must not be cut in
// two: one file service, one keyed-record operation.  A signal arriving while
// a hold is alive is noted, and the exit chain runs as the outermost hold
// ends, so the exit procedures only ever see whole operations.  Holds nest.
// Work under a hold never waits for outside input, so a signal is held for
// milliseconds at most.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// The run-time I/O error stop: one line "Runtime error <code>: <what>" on
// standard error, the exit chain, exit code = code.
[[noreturn]] void RunTimeError(DosErr code, const std::string& what);
// The I/O check of the door's file steps: the run-time error stop unless err
// is kDosOk.
inline void CheckIo(DosErr err, const std::string& what) {
  if (err != kDosOk) RunTimeError(err, what);
}

// The program's name as it was started, without its directory.
std::string ProgramName();

// The tools' file error stop: "<program>: <file>: <reason> (Runtime error
// <code>)" on standard error, the exit chain, exit code = code.  A name that
// is refused for not being a regular file says so ("not a regular file (a
// FIFO)") in place of the plain access-denied text.
[[noreturn]] void FileError(DosErr code, const std::string& file);

}  // namespace plat
