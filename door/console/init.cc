// ComInit: the console's port settings from the caller record, the
// configuration and the BBS's environment, then the port.
#include "door/caller_info.h"
#include "door/console/console.h"
#include "door/console/settings.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace door {
namespace {
constexpr uint8_t kLocalClearAttr = 0x07;
}

serial::ComStatus Console::ComInit(const CallerInfo& ci, bool cts) {
  if (local_) return serial::kComOk;
  bool clearLocal = false;
  settings_ = FillComSettings(ci.BAUDRATE, ci.COMPORT, cts, plat::GetEnv("WCIRQID"),
                              plat::GetEnv("WCBASEID"), &clearLocal);
  if (clearLocal) {
    plat::Screen& scr = plat::TheScreen();
    scr.Clear(kLocalClearAttr);
    scr.SetCursor(0, 0);
  }
  return OpenCom();
}

}  // namespace door
