// Messages to the sysop on the local screen only (never to the caller):
// the start-up failures of the drop files and the progress of the duplicate
// check.  Written at the screen's cursor as a teletype writes, in light grey.
#pragma once
#include <string_view>

namespace door {

void SysopStr(std::string_view s);
void SysopLine(std::string_view s);  // s, then the line ends (LF CR)

}  // namespace door
