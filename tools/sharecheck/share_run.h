// The multi-station run on a shared set of RBDATA's layout, as the share
// check, the soak of the tests and the two-client benchmark run it: every
// station (a process of its own, started by the caller) inserts `ops`
// records with both keys, each in a write-lock period of its own, and every
// kRemoveEvery-th period also takes out the record it inserted kRemoveLag
// periods before; after each period it looks its new record up again.
// Class-2 refusals (another station holds the lock) are retried after a
// pause of a millisecond.  Afterwards the set must hold exactly the records
// ExpectedIndexes names for every station, each once, and be sound.
#pragma once
#include <string>
#include <vector>

namespace sharecheck {

inline constexpr int kRemoveEvery = 5;
inline constexpr int kRemoveLag = 3;

// The phone number and name of station s's i-th record.
std::string StationPhone(int station, int i);
std::string StationName(int station, int i);
// Indexes i of the records a station leaves after `ops` operations.
std::vector<int> ExpectedIndexes(int ops);

struct StationPlan {
  std::string set;        // file-set name (a path without extension)
  int station = 1;        // NetStation's number, 1..50
  int ops = 0;
  bool journaled = true;  // OpenJournaledFileSet (the door), else OpenSharedFileSet
};

// Runs one station in this process, from the network start to the close
// (EngineStart done by the caller).  "" when every operation succeeded,
// else what failed: "InsertKey 1 failed at 17: engine error 10230".
std::string RunStation(const StationPlan& plan);

// Stations as child processes: this program started again once for each
// argument list, all at once; their exit codes in order when every one has
// ended (128 + the signal for one a signal ended, -1 for one that could not
// be started, which is said on standard error).
std::vector<int> RunChildStations(const std::vector<std::vector<std::string>>& argLists);

// What the set holds after `stations` stations (numbered 1..stations) ran
// `ops` operations each, read through `set` (on a share: the server's data).
struct Tally {
  bool opened = false;
  unsigned openError = 0;             // the engine's error when not opened
  int expected = 0;                   // records that must be there
  int missing = 0;                    // of those, not there
  int duplicated = 0;                 // extra copies of expected records
  int unexpected = 0;                 // records no station left
  std::vector<std::string> problems;  // the integrity check's lines, a set mark
  bool Sound() const {
    return opened && missing == 0 && duplicated == 0 && unexpected == 0 && problems.empty();
  }
};
Tally TallySet(const std::string& set, int stations, int ops);

}  // namespace sharecheck
