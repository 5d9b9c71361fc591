// A byte stream as an independent terminal emulator shows it: Debian's
// python3-pyte (run with /usr/bin/python3, which has Debian's packages)
// feeds it to a VT100/xterm screen, and the screen's rows come back.  The
// bytes are code page 437, as a board sends them; the rows are UTF-8.
#pragma once
#include <string>
#include <vector>

namespace rbtest {

struct RenderedScreen {
  std::vector<std::string> rows;  // every row, trailing blanks cut
  int cursorRow = 0, cursorCol = 0;  // 0-based
};

// Why the renderer cannot run here ("" when it can): the reason a test that
// needs it skips with.
std::string TerminalRendererMissing();

// The screen of rows x cols after the bytes; rows empty when the renderer
// failed.
RenderedScreen RenderTerminal(const std::string& cp437, int rows, int cols);

}  // namespace rbtest
