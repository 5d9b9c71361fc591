// Where the door decides what the BBS-file routines' results mean for the
// run (door/bbs/ only reports): go on, Shutdown, the end at once of the
// start-up, or MailFatal; and where those routines report in a run.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/rbdata_door.h"
#include "door/bbs/bbs_io.h"

namespace door {

struct Run;

// Where the BBS-file routines report in this run: plain and progress lines
// on the local screen only, log lines to the node's activity log.
BbsOutput BbsOutputOf(Run& run);

// Where the door's RBDATA operations report in this run: the activity log,
// the caller (and the local screen), local progress lines.
rb::RbdataOutput RbdataOutputOf(Run& run);

// Returns on kGoOn; every other result ends the run as it says.
void Follow(Run& run, const BbsResult& r);

// The run's message buffer (taken by the start-up).
uint8_t* MessageBuffer(Run& run);

// The message base's fatal end: every lock released and every file set
// closed, the line appended to RBLOG.DAT, exit code 0 (not through Shutdown).
[[noreturn]] void MailFatal(Run& run, uint16_t error, std::string_view text);

}  // namespace door
