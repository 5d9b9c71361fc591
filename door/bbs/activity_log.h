// The door's activity log: one plain-text file per BBS node, RBLOG.<node>,
// in DATPATH.  Every part of the door writes its events through WriteLog.
//
// File: DATPATH exactly as stored (no backslash is added) + "RBLOG." + the
// node number in decimal without leading zeros; lines of text ended by CR LF,
// no header, no time stamp.  The platform cuts the extension to three
// characters as DOS does (node 1000 writes RBLOG.100).  The file only grows.
//
// The name is built afresh for every line from the run's log context below,
// which the door keeps up to date: DATPATH once RBCFG.DAT is loaded, NODEID
// once the drop file is read.  Before that DATPATH is empty and the
// node is 0, so early lines (a missing RBCFG.DAT) go to RBLOG.0 in the
// current directory, and a missing drop file is logged to DATPATH + RBLOG.0.
//
// Each line is opened, appended and closed, so the log is complete on disk
// even if the door is stopped abruptly.  Any I/O error ends the process with
// plat::RunTimeError (exit code = the error number).
//
// Much of what goes into a line comes from outside (the caller's name and
// number from the drop file, names stored in RBDATA, packed key bytes): its
// control characters are written escaped (LogLineBytes), so a line never
// ends early and the log carries no terminal sequence that would run in
// whoever views it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/log_indent.h"

namespace door {

inline constexpr std::size_t kMaxLogLine = 255;  // longer lines are cut here

// Where WriteLog writes.  One per run; the door sets it, WriteLog only
// reads it.
struct LogContext {
  std::string DATPATH;  // as stored in the configuration
  int32_t NODEID = 0;   // from the drop file
};

// "RBLOG.<node>" appended to datpath, as given.
std::string LogFileName(std::string_view datpath, int32_t node);

// Appends line (its control characters escaped, then cut to kMaxLogLine
// characters) + CR LF to the log file of the current context, creating the
// file when it does not exist.
void WriteLog(const LogContext& log, std::string_view line);

// Event lines are indented by rb::kLogIndent; the separator lines of stars
// are not.  WriteLog of the indent + text.
using rb::kLogIndent;
inline void LogIndented(const LogContext& log, std::string_view text) {
  WriteLog(log, rb::IndentForLog(text));
}

// Text or raw bytes (a packed key) made fit for a log line: every byte kept
// as it is, except the control characters (00h-1Fh and 7Fh: CR and LF would
// end the line, ^Z ends the text for DOS readers, ESC starts a terminal
// sequence), each written as \x and two upper-case hex digits.  Bytes from
// 80h on are code page 437 text and stay.  The result is cut to at most max
// characters, never inside an escape.
std::string LogLineBytes(std::string_view bytes, std::size_t max = std::string::npos);

}  // namespace door
