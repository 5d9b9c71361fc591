// What each field of a loaded RBCFG.DAT may hold, checked before a program
// uses the record.  RBCFG.DAT is written by an editor we do not control (or
// copied, or damaged): a record read as it stands would make the door create
// files with names of garbage or take a board type it does not know.
//
// A field may hold:
//   directories (BBS_PATH, USER_DB_PATH, RB_DB_PATH, RB_SCR_PATH)
//                       no control character (bytes 00h-1Fh, 7Fh) and none
//                       of * ? " < > | (no DOS directory name holds them);
//                       letters of the code page (80h-FFh) are fine
//   texts (BOARD_NAME, DIAL_STRING, the level names, TIMELEFT, the area
//          codes)       no control character; BOARD_NAME may hold ESC, as
//                       the board's name may be coloured with ANSI sequences
//   PROT_TYPE, NET_TYPE, BBS_TYPE   one of their values (0-2, 0-4, 0-2)
//   LOW_LD_TIME, HI_LD_TIME         an hour 0-23 in the low byte (the only
//                                   byte used)
// Numbers without a range of their own (prefix rows, day counts, retries,
// waits) are taken as they are; where a value is too large for its use
// (passes above 254, say) the user of the field says what it does with it.
//
// Fields are named as the sysop edits them, by their RBCFG.XPT key, with
// the record's field name in brackets: "RB_DB_PATH (DATPATH)".
#pragma once
#include <string>
#include <vector>

#include "common/config.h"

namespace rb {

struct CfgProblem {
  std::string field;  // the record's field name: "DATPATH", "SECLEV"
  std::string text;   // "RB_DB_PATH (DATPATH): holds the control character 07h"
};

// Every field that holds what it may not, in record order; empty when the
// record is sound.
std::vector<CfgProblem> CheckCfgFields(const RBCFGREC& cfg);

// The first problem among the fields a program uses (by record field
// name), or nullptr.
const CfgProblem* FirstProblemIn(const std::vector<CfgProblem>& problems,
                                 const std::vector<std::string>& fields);

}  // namespace rb
