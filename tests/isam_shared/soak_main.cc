// The soak: 8 stations (worker processes) run inserts with both keys, and
// removals, on one shared RBDATA set at the same time (the share run of
// tools/sharecheck/share_run.h); afterwards every operation's effect must
// be there, the independent checker and `isamtool check` must find the set
// sound.
//
//   soak                       8 stations x 1,000 journaled operations on
//                              one directory (the CI run)
//   soak --long                8 stations x 10,000
//   soak --ops N               8 stations x N
//   soak --two-clients[=MODE]  the stations split between two clients of
//                              one server: two passfs mounts of the set's
//                              directory with the client cache MODE (ac by
//                              default: page cache kept, attributes cached
//                              3 s; tools/passfs/passfs.h), odd stations on
//                              the first, even ones on the second
//   --unjournaled              the stations open the set without journal
//   --runs N                   N runs in a row, each on a new set; stops at
//                              the first that is not sound
// Exit code 0 when every run was sound, 1 when one was not, 77 (the skip
// code ctest is told) when the two-client rig cannot run here, with the
// reason on standard output.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "peer.h"
#include "set_checker.h"
#include "tests/support/child_process.h"
#include "tools/passfs/rig.h"
#include "tools/sharecheck/share_run.h"

namespace {

constexpr int kStations = 8;
constexpr int kCiOps = 1000;
constexpr int kLongOps = 10000;
constexpr int kExitSound = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSkipped = 77;

struct Plan {
  int ops = kCiOps;
  int runs = 1;
  bool journaled = true;
  std::string twoClients;  // the cache mode, "" on one directory
};

Plan PlanFromArgs(int argc, char** argv) {
  Plan p;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--long") p.ops = kLongOps;
    if (a == "--ops" && i + 1 < argc) p.ops = std::atoi(argv[++i]);
    if (a == "--runs" && i + 1 < argc) p.runs = std::atoi(argv[++i]);
    if (a == "--unjournaled") p.journaled = false;
    if (a == "--two-clients") p.twoClients = "ac";
    if (a.rfind("--two-clients=", 0) == 0) p.twoClients = a.substr(std::strlen("--two-clients="));
  }
  return p;
}

isam::Status CreateSet(const std::string& dir) {
  isam::FileSet fs = nullptr;
  const isam::Status made = isam::CreateFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen,
                                                rb::kRbdataKeyCount, rb::RbdataKeySpecs());
  return made.Ok() ? isam::CloseFileSet(fs) : made;
}

rbtest::SetContent Expected(int ops) {
  rbtest::SetContent want;
  for (int s = 1; s <= kStations; ++s) {
    for (int i : sharecheck::ExpectedIndexes(ops)) {
      const std::string phone = sharecheck::StationPhone(s, i);
      const std::string name = sharecheck::StationName(s, i);
      rbtest::ModelInsertRecord(want, phone, name);
      rbtest::ModelInsertKey(want, 1, phone, name);
      rbtest::ModelInsertKey(want, 2, phone, name);
    }
  }
  return want;
}

// The stations, each in the directory its number gives; the count of those
// that did not end well.
int RunStations(const std::vector<std::string>& dirs, const Plan& p) {
  std::vector<std::unique_ptr<rbtest::Peer>> stations;
  for (int s = 1; s <= kStations; ++s) {
    const std::string& dir = dirs[static_cast<size_t>(s - 1) % dirs.size()];
    stations.push_back(std::make_unique<rbtest::Peer>(
        rbtest::BuiltProgram("tests/isam_shared/shared_worker"),
        std::vector<std::string>{"soak", dir, std::to_string(s), std::to_string(p.ops),
                                 p.journaled ? "j" : "u"}));
  }
  int failed = 0;
  for (int s = 1; s <= kStations; ++s) {
    const int status = stations[static_cast<size_t>(s - 1)]->Finish();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "soak: station %d ended with status %d\n", s, status);
      ++failed;
    }
  }
  return failed;
}

// The set in dir after the stations: what is missing, and both checkers.
int CheckSet(const std::string& dir, int ops) {
  int failed = 0;
  rbtest::SetContent got;
  std::vector<std::string> problems;
  if (!rbtest::CheckRbdata(dir, &got, &problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "soak: %s\n", p.c_str());
    ++failed;
  }
  const rbtest::SetContent want = Expected(ops);
  if (!(got == want)) {
    std::fprintf(stderr, "soak: content differs: %zu records (want %zu)\n", got.records.size(),
                 want.records.size());
    ++failed;
  }
  rbtest::SpawnOptions isamtool;
  isamtool.program = rbtest::BuiltProgram("tools/isamtool/isamtool");
  isamtool.args = {"check", dir + "/RBDATA"};
  isamtool.errToOut = true;
  const rbtest::CommandRun check = rbtest::RunToEnd(isamtool);
  if (check.code != 0 || check.out != "ok\n") {
    std::fprintf(stderr, "soak: isamtool check: %s", check.out.c_str());
    ++failed;
  }
  return failed;
}

// One run; kExitSound, kExitFailed or kExitSkipped.
int RunOnce(const Plan& p) {
  const std::string root = rbtest::MakeTempDir("soak");
  std::unique_ptr<passfs::TwoClients> rig;
  std::string dir = root;
  std::vector<std::string> dirs = {root};
  std::string server;  // the server's directory of the two-client rig
  if (!p.twoClients.empty()) {
    const std::string program = rbtest::BuiltProgram("tools/passfs/passfs");
    std::string why = passfs::RigUnavailable(program);
    if (why.empty()) {
      server = passfs::MakeServerDir("soak");
      rig = std::make_unique<passfs::TwoClients>(program, server, root,
                                                 std::vector<std::string>{"--cache=" + p.twoClients});
      if (!rig->ok()) why = rig->why();
    }
    if (!why.empty()) {
      std::printf("soak: skipped, the two-client rig cannot run here: %s\n", why.c_str());
      rig.reset();
      if (!server.empty()) rbtest::RemoveTree(server);
      rbtest::RemoveTree(root);
      return kExitSkipped;
    }
    dir = rig->backing();
    dirs = {rig->client(1), rig->client(2)};
  }
  int failed = 0;
  if (const isam::Status made = CreateSet(dir); made.Ok()) {
    failed += RunStations(dirs, p);
    failed += CheckSet(dir, p.ops);  // the server's files
  } else {
    std::fprintf(stderr, "soak: cannot create the set: %u\n", made.Error());
    ++failed;
  }
  rig.reset();  // unmounted
  if (!server.empty()) rbtest::RemoveTree(server);
  rbtest::RemoveTree(root);
  return failed == 0 ? kExitSound : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const Plan p = PlanFromArgs(argc, argv);
  isam::EngineStart();
  (void)isam::ReservePageCache(0);
  const std::string where =
      p.twoClients.empty() ? "one directory" : "two clients, cache " + p.twoClients;
  for (int run = 1; run <= p.runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = RunOnce(p);
    if (rc == kExitSkipped) return rc;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: run %d of %d: %d stations x %d %s operations (%s): %s (%.1f s)\n", run,
                p.runs, kStations, p.ops, p.journaled ? "journaled" : "unjournaled",
                where.c_str(), rc == kExitSound ? "all present, set sound" : "FAILED", seconds);
    std::fflush(stdout);
    if (rc != kExitSound) return kExitFailed;
  }
  return kExitSound;
}
