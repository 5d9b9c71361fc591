// One station of the soak: inserts `ops` journaled records with both keys
// into the shared RBDATA set in <dir>, each in its own write-lock period,
// and every kRemoveEvery-th period also removes the record it inserted
// kRemoveLag periods before.  Retries every class-2 refusal after a 1 ms
// pause.  The records each station leaves are SoakExpected().
#pragma once
#include <string>
#include <vector>

namespace rbtest {

inline constexpr int kRemoveEvery = 5;
inline constexpr int kRemoveLag = 3;

std::string SoakPhone(int station, int i);
std::string SoakName(int station, int i);
// Indexes i of the records station leaves after `ops` operations.
std::vector<int> SoakExpected(int ops);

// args: "soak" dir station ops.  Returns the exit code: 0 when every
// operation succeeded.
int RunSoakStation(const std::vector<std::string>& args);

}  // namespace rbtest
