// The test report of a local run: instead of calling back, the door shows
// the sysop the number as entered, the number it would dial and the level
// the caller would get; on request it also dumps the caller record.  Written
// to the local screen only, never through the serial port.
#pragma once
#include <string>
#include <vector>

#include "common/config.h"
#include "door/caller_info.h"

namespace door {

class Console;

inline constexpr int kReportLabelWidth = 31;  // values start in column 32

// The level the callback would give: the Wildcat! 3.x profile NEWLEVSTR;
// on ProBoard and Wildcat! 2.x the number the upgrade stores (LDLEVEL for a
// long-distance caller, else UPGRADELEVEL).
std::string LevelTheCallbackGives(const rb::RBCFGREC& cfg, const CallerInfo& ci);

// The report's lines (without the final prompt); with dump, the caller
// record follows, one "LABEL     : value" line per field.
std::vector<std::string> ReportLines(const rb::RBCFGREC& cfg, const CallerInfo& ci, bool dump);

// True when the second command-line argument, upper-cased, is "/U".
bool DumpRequested(const std::vector<std::string>& args);

// Clears the local screen, shows the report, then "Press Any key to
// continue" and waits for a key at the local keyboard.
void TestReport(Console& con, const rb::RBCFGREC& cfg, const CallerInfo& ci, bool dump);

}  // namespace door
