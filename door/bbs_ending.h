// Where the door decides what the BBS-file routines' results mean for the
// run (door/bbs/ only reports): go on, Shutdown, the end at once of the
// start-up, or MailFatal.
#pragma once
#include <cstdint>
#include <string_view>

#include "door/bbs/bbs_files.h"
#include "door/bbs/bbs_io.h"

namespace door {

// Where the BBS-file routines report: plain and progress lines on the local
// screen only, log lines to the node's activity log.
const BbsOutput& SysopScreen();

// The BBS files of the run (process-wide until the run owns them).
BbsFiles& TheBbsFiles();

// Returns on kGoOn; every other result ends the run as it says.
void Follow(const BbsResult& r);

// The run's message buffer (allocated by the start-up); one of its own when
// a part of the run is driven without the start-up (the in-process tests).
uint8_t* MessageBuffer();

// The message base's fatal end: every lock released and every file set
// closed, the line appended to RBLOG.DAT, exit code 0 (not through Shutdown).
[[noreturn]] void MailFatal(uint16_t error, std::string_view text);

}  // namespace door
