// The sysop's screen line: messages to the sysop on the local screen only
// (never to the caller), such as the start-up failures, the progress of the
// duplicate check and of the BBS-file work.  Written at the screen's cursor
// as a teletype writes, in light grey.
#pragma once
#include <string_view>

namespace door {

void SysopStr(std::string_view s);
void SysopLine(std::string_view s);  // s, then the line ends (LF CR)

}  // namespace door
