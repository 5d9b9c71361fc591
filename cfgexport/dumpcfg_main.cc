// DUMPCFG: writes RBCFG.DAT of the previous layout (RBCFGREC1) out as the
// text file RBCFG.XPT in the current directory.  No options, no dialogue;
// arguments are ignored.  Exit code 0 after a complete export; any I/O
// failure (a missing or short RBCFG.DAT included) ends the program with a
// run-time error whose exit code is the I/O error number.  RBCFG.XPT is
// replaced in one step (xpt::ReplaceFile): a failed write (a full disk)
// leaves the file that was there, whole.
//
// The fields the previous layout lacks are exported with the values
// rb::FromOldLayout gives them (NEWLEVSTR again, 0, N, N, N, 03, 03, 45, 07).
#include <cstdio>

#include "cfgexport/xpt_file.h"
#include "cfgexport/xpt_format.h"
#include "common/config_convert.h"
#include "common/config_load.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "platform/screen_stream.h"

namespace {

inline constexpr const char* kCreating = "Creating RBCFG.XPT";
inline constexpr uint8_t kLightGrey = 0x07;
inline constexpr int kNoKeyboard = -1;  // the program reads no keys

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
  plat::ProcessStart(argc, argv);

  rb::RBCFGREC1 old;
  if (plat::DosErr e = rb::LoadCfgForDump(&old))
    plat::RunTimeError(e, plat::DosFailureText("reading", rb::kCfgFileName, e));

  ShowMessage(kCreating);

  const std::string text = xpt::ExportText(rb::FromOldLayout(old), xpt::KeySet::kRbedit);
  if (plat::DosErr e = xpt::ReplaceFile(xpt::kXptFileName, text)) {
    plat::RunTimeError(e, "writing RBCFG.XPT");
  }
  plat::ProgramExit(0);
}
