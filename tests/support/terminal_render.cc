/*
 * Feeds a byte stream to a terminal emulator in a Python child process and reads the finished
 * screen back as text. RenderTerminal puts the bytes in a scratch file, hands its path and the
 * screen size to the inline script, and parses the output: the line with the cursor prefix sets
 * the position, other lines become rows. TerminalRendererMissing tries the interpreter first and
 * then the module, because the second check runs the first.
 */
#include "tests/support/terminal_render.h"

#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// argv: the byte file, rows, cols.  Prints each row, then the cursor.
constexpr const char* kScript = R"(
import sys, pyte
rows, cols = int(sys.argv[2]), int(sys.argv[3])
screen = pyte.Screen(cols, rows)
pyte.Stream(screen).feed(open(sys.argv[1], 'rb').read().decode('cp437'))
for line in screen.display:
    print(line.rstrip())
print('cursor', screen.cursor.y, screen.cursor.x)
)";

}  // namespace

std::string TerminalRendererMissing() {
  if (!HostExists(kPython)) return std::string(kPython) + " is missing (apt-get install python3)";
  SpawnOptions how;
  how.program = kPython;
  how.args = {"-c", "import pyte"};
  how.errToOut = true;
  if (RunToEnd(how).code != 0) {
    return "python3-pyte is not installed (apt-get install python3-pyte; scripts/deps.sh "
           "installs it)";
  }
  return "";
}

RenderedScreen RenderTerminal(const std::string& cp437, int rows, int cols) {
  TempDir dir("render");
  const std::string file = dir / "stream";
  WriteHostFile(file, cp437);
  SpawnOptions how;
  how.program = kPython;
  how.args = {"-c", kScript, file, std::to_string(rows), std::to_string(cols)};
  how.errToOut = true;
  const CommandRun run = RunToEnd(how);
  RenderedScreen screen;
  // The child's error text shares its output, so after a failure none of it may be taken for rows.
  if (run.code != 0) return screen;
  std::istringstream out(run.out);
  std::string line;
  while (std::getline(out, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      std::istringstream(line.substr(7)) >> screen.cursorRow >> screen.cursorCol;
    } else {
      screen.rows.push_back(line);
    }
  }
  return screen;
}

}  // namespace rbtest
