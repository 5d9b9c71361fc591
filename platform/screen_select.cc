// The program's screen: the terminal when standard input and output are
// terminals, else the stream; a test may install its own.  RB_SCREEN=
// snapshots asks for the stream's snapshots of the whole screen instead,
// wherever the output goes.
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/screen.h"
#include "platform/screen_stream.h"
#include "platform/screen_terminal.h"

namespace plat {
namespace {

constexpr int kStdinFd = 0;
constexpr int kStdoutFd = 1;
constexpr int kEndOfInputExitCode = 1;  // a scripted run ran out of keys

Screen* g_installed = nullptr;  // not owned

void EndOfInput() {
  std::fputs("End of input while waiting for a key\n", stderr);
  ProgramExit(kEndOfInputExitCode);
}

// Created once, never destroyed: the exit chain finishes it, whatever order
// static destructors run in.
Screen* MakeDefault() {
  const bool snapshots = GetEnv("RB_SCREEN") == "snapshots";
  if (!snapshots && isatty(kStdinFd) && isatty(kStdoutFd)) {
    if (std::unique_ptr<Screen> t = OpenTerminalScreen()) {
      AddExitProc([] { RestoreTerminal(); });
      return t.release();
    }
  }
  auto* s = new StreamScreen(stdout, kStdinFd, EndOfInput,
                             snapshots ? StreamScreen::Form::kSnapshots
                                       : StreamScreen::Form::kTranscript);
  AddExitProc([s] { s->Finish(); });
  return s;
}

Screen& Default() {
  static Screen* screen = MakeDefault();
  return *screen;
}

}  // namespace

Screen& TheScreen() { return g_installed != nullptr ? *g_installed : Default(); }

Screen* SetScreen(Screen* s) {
  Screen* old = g_installed;
  g_installed = s;
  return old;
}

}  // namespace plat
