// cvtrb: the database converter (CVTRB).  Run in the directory that holds
// RBDATA; takes no arguments and reads no configuration.  Exit code 0 when
// RBDATA is converted (or already was), 1 when nothing could be converted,
// a run-time error's number for an unexpected I/O failure.
#include <cstdio>

#include "common/program_info.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "platform/process.h"
#include "platform/screen_stream.h"

namespace {

constexpr uint8_t kLightGrey = 0x07;
constexpr int kNoKeyboard = -1;
constexpr int kBottomRow = plat::kScreenRows - 1;

constexpr const char* kUsage =
    "usage: cvtrb\n"
    "  Run in the directory that holds RBDATA: rebuilds RBDATA from its data\n"
    "  file, converting records of the earlier layout; the old data file is kept\n"
    "  as RBDATA.SAV and dropped duplicates are listed in RBDATA.MSG.\n"
    "  Exit status 0 when RBDATA is converted or already was, 1 when the\n"
    "  conversion failed (the last line says why).\n";

// A line-mode screen: every line is written on the bottom row, which then
// scrolls up, as console output does.  Goes through the screen layer's
// stream backend so the output reads the same in a terminal and a script.
class Teletype {
 public:
  Teletype() : screen_(stdout, kNoKeyboard, [] {}) {}
  ~Teletype() { screen_.Finish(); }
  void Line(std::string_view text) {
    screen_.Write(kBottomRow, 0, kLightGrey, text);
    screen_.ScrollUp(0, 0, kBottomRow, plat::kScreenCols - 1, kLightGrey);
  }

 private:
  plat::StreamScreen screen_;
};

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "cvtrb", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  isam::EngineStart();
  int code = 0;
  {
    Teletype tty;
    code = cvtrb::RunCvtrb([&tty](std::string_view line) { tty.Line(line); });
  }
  plat::ProgramExit(code);
}
