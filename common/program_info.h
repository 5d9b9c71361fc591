// The one place that names this release, and the one answer every program
// gives to a first argument of exactly "--help" or "--version".
//
// A BBS never passes either (its command lines are DOS ones: /L, /U, a node
// number), so answering them changes no command line.  The answer goes to
// standard output, exit code 0, before the program opens, reads or writes
// any file or port.
#pragma once

#include <string_view>
#include <vector>
#include <string>

namespace rb {

// The project's version, set once in the top-level CMakeLists.txt.
std::string_view Version();

// When args[1] (args[0] is the program) is exactly "--help" or "--version",
// prints the usage text or "<program> <version>" on standard output and
// returns true; the caller then exits with code 0.  Otherwise returns false
// and prints nothing.
bool AnswerInfoRequest(const std::vector<std::string>& args,
                       std::string_view program, std::string_view usage);

}  // namespace rb
