// Nodes on a network drive: the share run (tools/sharecheck/share_run.h) on
// two clients of one server, the two-client rig of tools/passfs, under each
// client setting, with the engine as it is and with its files taken as
// local (the engine before it kept clients' caches in step); and the cost
// per journaled insert on a local disk (lock, the record and both keys,
// unlock), the files taken as local, as the host says (local) and as
// remote.
//
//   netdrive_bench [--runs=R] [--ops=N] [--stations=S] [--markdown]
//     R runs of every case (default 3), S stations (default 8, odd ones on
//     the first mount, even ones on the second; all on the first for "one
//     mount"), N journaled operations each (default 1,000: an insert with
//     both keys in a write-lock period of its own, every fifth period also
//     taking out the record of three periods before).
//
// Per case: records lost (the median of the runs, and the highest), stations
// that failed, whether the set was sound in every run, the cost per
// operation (wall time of the run over all operations, median of the runs)
// and the requests the two mounts served per operation.  The server's
// directory is on the RAM disk (/dev/shm) when there is one, so that the
// figures show the clients' work, not a disk's.  --markdown prints the
// tables docs/isam-shared.md keeps.
//
// A station is this program started again (--station, internal).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/scratch_dir.h"
#include "common/program_info.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/shared/shared.h"
#include "platform/dos_fault.h"
#include "platform/process.h"
#include "tools/passfs/rig.h"
#include "tools/sharecheck/share_run.h"

namespace {

using plat::testing::RemoteRule;

struct Args {
  int runs = 3;
  int ops = 1000;
  int stations = 8;
  bool markdown = false;
};

// ---- one station (the program started again) --------------------------------

// --station SET N OPS RULE REPORT: RULE local|host|remote; what failed goes
// to the file REPORT (nothing when all went well).
int Station(const std::vector<std::string>& a) {
  if (a.size() != 6) return 2;
  sharecheck::StationPlan plan;
  plan.set = a[1];
  plan.station = std::atoi(a[2].c_str());
  plan.ops = std::atoi(a[3].c_str());
  plat::testing::SetRemoteRule(a[4] == "local"    ? RemoteRule::kEveryFileLocal
                               : a[4] == "remote" ? RemoteRule::kEveryFileRemote
                                                  : RemoteRule::kAsTheHostSays);
  isam::EngineStart();
  const std::string failure = sharecheck::RunStation(plan);
  if (failure.empty()) return 0;
  std::ofstream(a[5]) << failure << "\n";
  return 1;
}

// ---- a run --------------------------------------------------------------------

struct RunResult {
  double msPerOp = 0;
  double requestsPerOp = 0;
  int lost = 0;
  int duplicated = 0;
  int failedStations = 0;
  bool sound = true;
  std::vector<std::string> failures;  // the stations' own words
  std::string damage;                 // the first problem of the set
};

isam::Status CreateSet(const std::string& set) {
  isam::FileSet fs = nullptr;
  const isam::Status made =
      isam::CreateFileSet(fs, set, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs());
  return made.Ok() ? isam::CloseFileSet(fs) : made;
}

// The stations on the directories dirs (station s on dirs[(s-1) % size]),
// the set made in `server` first; tallied there afterwards.
RunResult RunStations(const std::string& server, const std::vector<std::string>& dirs,
                      const Args& a, const std::string& rule) {
  RunResult r;
  if (const isam::Status made = CreateSet(server + "/RBDATA"); !made.Ok()) {
    std::fprintf(stderr, "netdrive_bench: %s: cannot create the set (engine error %u)\n",
                 server.c_str(), made.Error());
    std::exit(1);
  }
  const double start = rbbench::Now();
  std::vector<std::vector<std::string>> stations;
  std::vector<std::string> reports;
  for (int s = 1; s <= a.stations; ++s) {
    const std::string dir = dirs[static_cast<size_t>(s - 1) % dirs.size()];
    reports.push_back(server + "/station" + std::to_string(s) + ".txt");
    stations.push_back({"--station", dir + "/RBDATA", std::to_string(s), std::to_string(a.ops),
                        rule, reports.back()});
  }
  const std::vector<int> codes = sharecheck::RunChildStations(stations);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code != 0) {
      ++r.failedStations;
      std::ifstream in(reports[i]);
      std::string line;
      std::getline(in, line);
      r.failures.push_back(line.empty() ? "exit code " + std::to_string(code) : line);
    }
    ::unlink(reports[i].c_str());
  }
  r.msPerOp = (rbbench::Now() - start) * 1000.0 / (a.stations * a.ops);
  const sharecheck::Tally t = sharecheck::TallySet(server + "/RBDATA", a.stations, a.ops);
  r.lost = t.opened ? t.missing : t.expected;
  r.duplicated = t.duplicated;
  r.sound = t.opened && t.problems.empty();
  if (!t.opened) r.damage = "cannot be opened (engine error " + std::to_string(t.openError) + ")";
  if (!t.problems.empty()) r.damage = t.problems.front();
  (void)isam::EraseFileSet(server + "/RBDATA");  // a scratch set
  return r;
}

// ---- the cases ------------------------------------------------------------------

struct MountCase {
  const char* what;       // as the table names it
  const char* standsFor;  // the client setting it stands for
  std::vector<std::string> options;
  bool oneMount;
};

const std::vector<MountCase>& MountCases() {
  static const std::vector<MountCase> kCases = {
      {"no client cache", "NFS `noac` with direct I/O; SMB `cache=none`", {"--cache=none"}, false},
      {"page cache revalidated on every read", "NFS `noac`", {"--cache=noac"}, false},
      {"attributes cached 3 s", "NFS default (`ac`, acregmin=3)", {"--cache=ac"}, false},
      {"write-back cache + revalidate, dialog file uncached",
       "SMB oplocks / leases, cifs `cache=loose`", {"--cache=writeback"}, false},
      {"locks not forwarded", "NFS `nolock` / `local_lock=all`, cifs `nobrl`",
       {"--cache=ac", "--nolock"}, false},
      {"one mount shared by all stations", "one client", {"--cache=ac"}, true},
  };
  return kCases;
}

struct Summary {
  std::vector<double> msPerOp, requestsPerOp;
  std::vector<int> lost;
  int failedStations = 0;  // most in one run
  bool allSound = true;
  std::vector<std::string> notes;  // failures and damage, first few
  void Add(const RunResult& r) {
    msPerOp.push_back(r.msPerOp);
    requestsPerOp.push_back(r.requestsPerOp);
    lost.push_back(r.lost + r.duplicated);
    failedStations = std::max(failedStations, r.failedStations);
    allSound = allSound && r.sound;
    for (const std::string& f : r.failures) {
      if (notes.size() < 2) notes.push_back(f);
    }
    if (!r.damage.empty() && notes.size() < 3) notes.push_back(r.damage);
  }
  std::string Lost() const {
    std::vector<double> v(lost.begin(), lost.end());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f (highest %d)", rbbench::Median(v),
                  *std::max_element(lost.begin(), lost.end()));
    return buf;
  }
};

Summary RunMountCase(const MountCase& c, const std::string& rule, const Args& a) {
  const std::string program = plat::ProgramDir() + "/../../tools/passfs/passfs";
  Summary s;
  for (int run = 0; run < a.runs; ++run) {
    const std::string root = rbbench::MakeScratchDir("netdrive");
    const std::string server = passfs::MakeServerDir("netdrive");
    passfs::TwoClients rig(program, server, root, c.options);
    if (!rig.ok()) {
      std::fprintf(stderr, "netdrive_bench: %s\n", rig.why().c_str());
      std::exit(1);
    }
    std::vector<std::string> dirs = {rig.client(1)};
    if (!c.oneMount) dirs.push_back(rig.client(2));
    RunResult r = RunStations(server, dirs, a, rule);
    const passfs::MountStats stats = rig.Stop();
    r.requestsPerOp = static_cast<double>(stats.total) / (a.stations * a.ops);
    s.Add(r);
    std::filesystem::remove_all(server);
    std::filesystem::remove_all(root);
  }
  return s;
}

// The cost on a local disk: one journaled insert with both keys in a
// write-lock period of its own (lock, InsertRecord, two InsertKey, unlock),
// network on, this process the only station, its files taken as `rule`
// says; ms per insert, the median of the runs.
double LocalInsertCost(RemoteRule rule, const Args& a) {
  std::vector<double> ms;
  plat::testing::SetRemoteRule(rule);
  isam::SetNetKind(isam::NetKind::NetStation);
  isam::SetStationNumber(1);
  (void)isam::NetStart(true);  // station 1: nothing can fail
  for (int run = 0; run < a.runs; ++run) {
    const std::string dir = rbbench::MakeScratchDir("netdrive_local");
    const std::string set = dir + "/RBDATA";
    isam::FileSet fs = nullptr;
    isam::Status s = isam::CreateSharedFileSet(fs, set, rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                               rb::RbdataKeySpecs());
    if (s.Ok()) s = isam::CloseSharedFileSet(fs);
    if (s.Ok()) s = isam::OpenJournaledFileSet(fs, set);
    if (!s.Ok()) {
      std::fprintf(stderr, "netdrive_bench: %s: engine error %u\n", set.c_str(), s.Error());
      std::exit(1);
    }
    const double start = rbbench::Now();
    for (int i = 0; i < a.ops && s.Ok(); ++i) {
      rb::RBDATAREC r;
      r.PHONENUMBER = sharecheck::StationPhone(1, i);
      r.NAME = sharecheck::StationName(1, i);
      const rb::RbdataBytes b = rb::EncodeRbdata(r);
      s = isam::LockFileSet(fs);
      isam::RecNo n = 0;
      if (s.Ok()) s = isam::InsertRecord(fs, n, b.data());
      if (s.Ok()) s = isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
      if (s.Ok()) s = isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME));
      if (s.Ok()) s = isam::UnlockFileSet(fs);
    }
    if (!s.Ok()) {
      std::fprintf(stderr, "netdrive_bench: insert: engine error %u\n", s.Error());
      std::exit(1);
    }
    ms.push_back((rbbench::Now() - start) * 1000.0 / a.ops);
    (void)isam::CloseSharedFileSet(fs);  // a scratch set
    std::filesystem::remove_all(dir);
  }
  isam::NetStop();
  plat::testing::SetRemoteRule(RemoteRule::kAsTheHostSays);
  return rbbench::Median(ms);
}

std::string Fixed(double v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string Notes(const Summary& s) {
  std::string out;
  for (const std::string& n : s.notes) out += (out.empty() ? "" : "; ") + n;
  return out;
}

}  // namespace

constexpr const char* kUsage =
    "usage: netdrive_bench [--runs=R] [--ops=N] [--stations=S] [--markdown]\n"
    "  the share run on two passfs clients of one server under each client setting,\n"
    "  the engine as it is and with its files taken as local; the cost per journaled\n"
    "  insert on a local disk\n";

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "netdrive_bench", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  const std::vector<std::string>& args = plat::Args();
  if (!args.empty() && args[0] == "--station") return Station(args);
  Args a;
  for (const std::string& w : args) {
    if (w.rfind("--runs=", 0) == 0) a.runs = std::max(1, std::atoi(w.c_str() + 7));
    else if (w.rfind("--ops=", 0) == 0) a.ops = std::max(1, std::atoi(w.c_str() + 6));
    else if (w.rfind("--stations=", 0) == 0) a.stations = std::clamp(std::atoi(w.c_str() + 11), 1, 50);
    else if (w == "--markdown") a.markdown = true;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const std::string why = passfs::RigUnavailable(plat::ProgramDir() + "/../../tools/passfs/passfs");
  if (!why.empty()) {
    std::fprintf(stderr, "netdrive_bench: the two-client rig cannot run here: %s\n", why.c_str());
    return 1;
  }
  isam::EngineStart();
  (void)isam::ReservePageCache(0);  // the first set's create reports a missing cache

  const std::string probe = passfs::MakeServerDir("probe");
  std::printf("%d stations x %d journaled operations, %d runs a case; the server's directory "
              "on %s\n\n",
              a.stations, a.ops, a.runs, probe.rfind("/dev/shm", 0) == 0 ? "the RAM disk" : "$TMPDIR");
  std::filesystem::remove_all(probe);
  if (a.markdown) {
    std::printf("| Mount options (the client setting each stands for) | Engine | Records lost: "
                "median (highest) | Stations failed | Set sound | ms per op | Requests per op "
                "| What failed |\n|---|---|---|---|---|---|---|---|\n");
  }
  for (const MountCase& c : MountCases()) {
    for (const char* rule : {"local", "host"}) {
      const Summary s = RunMountCase(c, rule, a);
      const std::string engine = std::string(rule) == "local" ? "before" : "now";
      if (a.markdown) {
        std::printf("| %s (%s) | %s | %s | %d | %s | %s | %s | %s |\n", c.what, c.standsFor,
                    engine.c_str(), s.Lost().c_str(), s.failedStations,
                    s.allSound ? "yes" : "**no**", Fixed(rbbench::Median(s.msPerOp), 3).c_str(),
                    Fixed(rbbench::Median(s.requestsPerOp), 1).c_str(), Notes(s).c_str());
      } else {
        std::printf("%-52s engine %-6s lost %-14s failed %d sound %-3s %7s ms/op %6s req/op %s\n",
                    c.what, engine.c_str(), s.Lost().c_str(), s.failedStations,
                    s.allSound ? "yes" : "no", Fixed(rbbench::Median(s.msPerOp), 3).c_str(),
                    Fixed(rbbench::Median(s.requestsPerOp), 1).c_str(), Notes(s).c_str());
      }
      std::fflush(stdout);
    }
  }
  const double before = LocalInsertCost(RemoteRule::kEveryFileLocal, a);
  const double now = LocalInsertCost(RemoteRule::kAsTheHostSays, a);
  const double remote = LocalInsertCost(RemoteRule::kEveryFileRemote, a);
  std::printf("\nlocal disk ($TMPDIR), ms per journaled insert with both keys in a write-lock "
              "period of its own, network on, one station:\n");
  if (a.markdown) {
    std::printf("| Engine | ms per insert |\n|---|---|\n| before (files taken as local) | %s |\n"
                "| now (the host says: local) | %s |\n| now, files taken as remote | %s |\n",
                Fixed(before, 4).c_str(), Fixed(now, 4).c_str(), Fixed(remote, 4).c_str());
  } else {
    std::printf("  before %s   now %s   files taken as remote %s\n", Fixed(before, 4).c_str(),
                Fixed(now, 4).c_str(), Fixed(remote, 4).c_str());
  }
  return 0;
}
