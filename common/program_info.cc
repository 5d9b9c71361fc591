/*
 * Supplies the version text and answers an information request on standard output, leaving every
 * other command line to the caller.
 */
#include "common/program_info.h"

#include <cstdio>

#include "common/version_number.h"

namespace rb {

std::string_view Version() { return kRingbackVersion; }

bool AnswerInfoRequest(const std::vector<std::string>& args,
                       std::string_view program, std::string_view usage) {
  if (args.size() < 2) return false;
  if (args[1] == "--version") {
    // A string_view need not end in a zero byte, so the lengths are passed along.
    std::printf("%.*s %.*s\n", static_cast<int>(program.size()),
                program.data(), static_cast<int>(Version().size()),
                Version().data());
  } else if (args[1] == "--help") {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    // Ends the usage text with exactly one added newline if it lacks one.
    if (!usage.empty() && usage.back() != '\n') std::fputc('\n', stdout);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace rb
