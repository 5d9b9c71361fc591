// The soak: 8 stations (worker processes) run journaled inserts with both
// keys, and removals, on one shared RBDATA set at the same time; afterwards
// every operation's effect must be there and the set must be sound.
//
//   soak            8 stations x 1,000 operations (the CI run)
//   soak --long     8 stations x 10,000 operations
//   soak --ops N    8 stations x N operations
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "peer.h"
#include "set_checker.h"
#include "soak_station.h"

namespace {

constexpr int kStations = 8;
constexpr int kCiOps = 1000;
constexpr int kLongOps = 10000;

// The first option recognised wins. An --ops with no number after it is passed over, which leaves
// the default of 1,000.
int OpsFromArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) return kLongOps;
    if (std::strcmp(argv[i], "--ops") == 0 && i + 1 < argc) return std::atoi(argv[i + 1]);
  }
  return kCiOps;
}

// Runs in the parent before any station starts, so the workers only ever open an existing set. The
// set is closed again here, and a failed close counts as a failure to create.
bool CreateSet(const std::string& dir) {
  isam::EngineStart();
  isam::ReservePageCache(0);
  isam::FileSet fs = nullptr;
  isam::CreateFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                      rb::RbdataKeySpecs());
  if (!isam::EngineOK) return false;
  isam::CloseFileSet(fs);
  return isam::EngineOK;
}

}  // namespace

int main(int argc, char** argv) {
  const int ops = OpsFromArgs(argc, argv);
  const std::string dir = rbtest::MakeTempDir("soak");
  if (!CreateSet(dir)) {
    std::fprintf(stderr, "soak: cannot create the set: %u\n", isam::EngineError);
    return 1;
  }
  // All stations are created before the first Finish below, so that they work on the set at the
  // same time.
  std::vector<std::unique_ptr<rbtest::Peer>> stations;
  for (int s = 1; s <= kStations; ++s) {
    // RunSoakStation reads these by position: the word soak, directory, station number,
    // operations.
    stations.push_back(std::make_unique<rbtest::Peer>(
        rbtest::BuiltProgram("tests/isam_shared/shared_worker"),
        std::vector<std::string>{"soak", dir, std::to_string(s), std::to_string(ops)}));
  }
  int failed = 0;
  for (int s = 1; s <= kStations; ++s) {
    const int status = stations[static_cast<std::size_t>(s - 1)]->Finish();
    // A worker ended by a signal has no exit code, so both tests are needed. The loop goes on
    // after a failure, so every station is waited for and reported.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "soak: station %d ended with status %d\n", s, status);
      ++failed;
    }
  }
  // Builds the expected content from the operation count alone. With 1,000 operations a station
  // removes 199 of its records (2, 7, ... 992) and leaves 801, so 8 stations leave 6,408.
  rbtest::SetContent want;
  for (int s = 1; s <= kStations; ++s) {
    for (int i : rbtest::SoakExpected(ops)) {
      const std::string phone = rbtest::SoakPhone(s, i);
      const std::string name = rbtest::SoakName(s, i);
      rbtest::ModelInsertRecord(want, phone, name);
      rbtest::ModelInsertKey(want, 1, phone, name);
      rbtest::ModelInsertKey(want, 2, phone, name);
    }
  }
  rbtest::SetContent got;
  std::vector<std::string> problems;
  if (!rbtest::CheckRbdata(dir, &got, &problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "soak: %s\n", p.c_str());
    ++failed;
  }
  // A set can be sound and still lack a record, so the content is compared as well. Record numbers
  // are not part of it, as they depend on how the stations' turns fell.
  if (!(got == want)) {
    std::fprintf(stderr, "soak: content differs: %zu records (want %zu)\n", got.records.size(),
                 want.records.size());
    ++failed;
  }
  std::printf("soak: %d stations x %d operations: %s\n", kStations, ops,
              failed == 0 ? "all present, set sound" : "FAILED");
  rbtest::RemoveTree(dir);
  return failed == 0 ? 0 : 1;
}
