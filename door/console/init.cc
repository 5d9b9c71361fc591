// ComInit: the console's port settings from the caller record, the
// configuration and the BBS's environment, then the port.
#include "common/config.h"
#include "door/caller_info.h"
#include "door/console/console.h"
#include "door/console/settings.h"
#include "door/console/state.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace door {
namespace {
constexpr uint8_t kLocalClearAttr = 0x07;
}

void ComInit() {
  if (LocalMode) return;
  const CallerInfo& ci = TheCaller();
  bool clearLocal = false;
  Console().settings =
      FillComSettings(ci.BAUDRATE, ci.COMPORT, rb::TheConfig().CTS,
                      plat::GetEnv("WCIRQID"), plat::GetEnv("WCBASEID"), &clearLocal);
  if (clearLocal) {
    plat::Screen& scr = plat::TheScreen();
    scr.Clear(kLocalClearAttr);
    scr.SetCursor(0, 0);
  }
  LocalMode = false;
  OpenCom();
}

}  // namespace door
