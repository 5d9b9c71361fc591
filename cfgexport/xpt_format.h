// RBCFG.XPT, the configuration as text: written by DUMPCFG and by
// `rbcfg export`, read by `rbcfg import`.
//
// Lines, each ended by CR LF, in this order:
//   "RBEDIT EXPORT FILE", empty line,
//   VALID_PREFIX_001..200, empty, BAD_AREA_01..10, empty,
//   SEC_LEVEL_01..10, empty, RE_VAR_LEVEL_01..10, empty, LOCAL_AREA_01..11,
//   empty, then the 25 single settings (xpt_keys.h) each followed by an
//   empty line except the last (SCREEN_WAIT): 297 lines in all.
// With the extras (rbcfg only) three more settings follow SCREEN_WAIT, each
// after an empty line: REQ_UP_LEVEL, SEND_ATZ, DAYS_TO_MEMO.
//
// A setting line is the key padded with blanks to kKeyWidth characters (a
// longer key whole), then " : " + value for each value.  Renderings are in
// xpt_values.h.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"

namespace xpt {

inline constexpr const char* kXptFileName = "RBCFG.XPT";
inline constexpr const char* kHeader = "RBEDIT EXPORT FILE";
inline constexpr const char* kLineEnd = "\r\n";
inline constexpr std::size_t kKeyWidth = 16;
inline constexpr const char* kValueSep = " : ";

// Which keys are written.
enum class KeySet {
  kRbedit,  // the export format as RBEDIT and DUMPCFG write it
  kRbcfg,   // plus REQ_UP_LEVEL, SEND_ATZ and DAYS_TO_MEMO; paths and
            // TIMELEFT as stored (xpt_keys.h), so a text read back gives
            // the record again
};

// The lines of the export, without line ends.
std::vector<std::string> ExportLines(const rb::RBCFGREC& cfg, KeySet keys);
// The same joined, every line ended by CR LF.
std::string ExportText(const rb::RBCFGREC& cfg, KeySet keys);

// Reading a text back (rbcfg import).  Accepted: the lines above in any
// order, with CR LF or LF line ends; empty lines and the header line are
// skipped; keys are matched without regard to case; each key at most once.
// A Ctrl-Z ends the text, as it ends a DOS text file (DOS editors leave one
// at the end of the files they save).
// Keys the text lacks keep the values of rb::DefaultCfg().
struct ImportError {
  int line = 0;  // 1-based line number
  std::string message;
};
// On success fills *cfg and returns true; otherwise returns false with *err
// naming the first bad line, and *cfg is untouched.
bool ImportText(std::string_view text, rb::RBCFGREC* cfg, ImportError* err);

}  // namespace xpt
