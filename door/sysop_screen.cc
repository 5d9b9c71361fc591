#include "door/sysop_screen.h"

#include "door/console/ansi.h"
#include "platform/screen.h"

namespace door {
namespace {

// A teletype of its own on the platform screen: the cursor is the screen's,
// so these lines follow whatever the console wrote last.
LocalAnsi& Teletype() {
  static LocalAnsi tty;
  return tty;
}

}  // namespace

void SysopStr(std::string_view s) {
  plat::Screen& scr = plat::TheScreen();
  LocalAnsi& tty = Teletype();
  tty.SetAttr(LocalAnsi::kNormalAttr);
  for (char c : s) tty.Feed(scr, static_cast<uint8_t>(c));
  scr.Flush();
}

void SysopLine(std::string_view s) {
  SysopStr(s);
  SysopStr("\n\r");
}

}  // namespace door
