// DUMPCFG: writes RBCFG.DAT of the previous layout (RBCFGREC1) out as the
// text file RBCFG.XPT in the current directory.  No options, no dialogue;
// arguments are ignored ("--help" and "--version" alone are answered).
// Exit code 0 after a complete export; any I/O failure (a missing or short
// RBCFG.DAT included) ends the program with "dumpcfg: FILE: reason" on
// standard error and the I/O error number as exit code.  An RBCFG.DAT of
// the current layout (2,862 bytes) is refused with exit code 1 and
// RBCFG.XPT is left as it is: read as the previous layout it would export
// scrambled values.  RBCFG.XPT is replaced in one step (xpt::ReplaceFile):
// a failed write (a full disk) leaves the file that was there, whole.
//
// The fields the previous layout lacks are exported with the values
// rb::FromOldLayout gives them (NEWLEVSTR again, 0, N, N, N, 03, 03, 45, 07).
#include <cstdio>

#include "cfgexport/xpt_file.h"
#include "cfgexport/xpt_format.h"
#include "common/config_convert.h"
#include "common/config_load.h"
#include "common/program_info.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "platform/screen_stream.h"

namespace {

inline constexpr const char* kCreating = "Creating RBCFG.XPT";
inline constexpr uint8_t kLightGrey = 0x07;
inline constexpr int kNoKeyboard = -1;  // the program reads no keys
inline constexpr int kExitCurrentLayout = 1;

constexpr const char* kUsage =
    "usage: dumpcfg\n"
    "  Run in the directory that holds RBCFG.DAT of the previous layout\n"
    "  (2,595 bytes): writes it out as the text file RBCFG.XPT.  For an\n"
    "  RBCFG.DAT of the current layout use rbcfg export.\n";
constexpr const char* kCurrentLayout =
    "dumpcfg: RBCFG.DAT: already the current layout (2,862 bytes), nothing to "
    "convert; RBCFG.XPT left as it is (rbcfg export shows this file as text)\n";

// A line-mode program: its one message goes through the screen layer's
// stream backend to standard output, so it reads the same in a terminal and
// in a script (the full-screen terminal backend would take it away again at
// exit).
void ShowMessage(const char* text) {
  plat::StreamScreen screen(stdout, kNoKeyboard, [] {});
  screen.Write(0, 0, kLightGrey, text);
  screen.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "dumpcfg", kUsage)) return 0;
  plat::ProcessStart(argc, argv);

  rb::RBCFGREC1 old;
  bool current = false;
  if (plat::DosErr e = rb::LoadCfgForDump(&old, &current)) plat::FileError(e, rb::kCfgFileName);
  if (current) {
    std::fputs(kCurrentLayout, stderr);
    plat::ProgramExit(kExitCurrentLayout);
  }

  ShowMessage(kCreating);

  const std::string text = xpt::ExportText(rb::FromOldLayout(old), xpt::KeySet::kRbedit);
  if (plat::DosErr e = xpt::ReplaceFile(xpt::kXptFileName, text)) {
    plat::FileError(e, xpt::kXptFileName);
  }
  plat::ProgramExit(0);
}
