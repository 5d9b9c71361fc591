// sharecheck: is a share safe for the board's nodes?  The sysop mounts the
// board's share twice on one machine as two separate clients (each with its
// own cache, as two node machines have) and names one directory of it
// through both mounts:
//
//   sharecheck [--stations N] [--ops N] DIR1 DIR2
//
// The check, in this order (each line of its report says what it found):
//   1. DIR1 and DIR2 are one directory of the share: a file made through
//      DIR1 is there through DIR2;
//   2. they are two clients: two mounts, not one mount seen twice (one
//      mount shares one cache, so nothing could be learnt);
//   3. a byte-range lock taken through DIR1 keeps DIR2's out until it is
//      released: the locks reach the server;
//   4. a change written through DIR1 and committed is what DIR2 reads after
//      asking for the server's data, the file's new size included;
//   5. two runs of N stations (half on each mount) doing N operations each
//      on a scratch set of RBDATA's layout, one journaled (as the door opens
//      RBDATA), one without journal (as the BBS's own databases are opened
//      shared); after each, through DIR2, every record must be there once and
//      the set must be sound.
// Then one line: "The share is safe for the board." (exit 0) or "The share
// is NOT safe for the board: <why>." (exit 1).  When the check cannot be
// made (the two names are one mount, or not one directory, or nothing can
// be written there) it says why and ends with exit code 3; bad usage: 2.
// The scratch files (RBCHKnnn.*) are removed at the end.
//
// A station is this program started again: sharecheck --station SET N OPS
// j|u (internal).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/dos_fault.h"
#include "platform/process.h"
#include "tools/sharecheck/share_run.h"

namespace {

constexpr int kExitSafe = 0;
constexpr int kExitUnsafe = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotCheck = 3;
constexpr int kDefaultStations = 4;
constexpr int kDefaultOps = 200;
constexpr int kMaxOps = 100000;
constexpr int kMaxStations = 50;
constexpr int kScratchNames = 1000;
constexpr uint32_t kLockOffset = 100;  // a byte of the probe file nobody reads
constexpr uint32_t kGrowthOffset = 8192;
constexpr uint16_t kProbeLength = 16;
constexpr const char* kProbeFirst = "RBCHK probe 0001";
constexpr const char* kProbeSecond = "RBCHK probe 0002";
constexpr const char* kProbeGrown = "RBCHK grown 0003";

constexpr const char* kUsage =
    "usage: sharecheck [--stations N] [--ops N] DIR1 DIR2\n"
    "  DIR1, DIR2: one directory of the board's share, seen through two mounts of it\n"
    "  that are separate clients (e.g. NFS mounted twice with nosharecache).\n"
    "  Checks that locks reach the server, that each client sees the other's\n"
    "  changes, and runs N stations (default 4, half on each mount) of N\n"
    "  operations each (default 200) on a scratch set, journaled and not.\n"
    "  Exit code 0: safe for the board; 1: not safe; 3: the check could not be made.\n";

struct Args {
  int stations = kDefaultStations;
  int ops = kDefaultOps;
  std::string dir1, dir2;
};

int Usage(const std::string& why) {
  std::fputs(kUsage, stderr);
  if (!why.empty()) std::fprintf(stderr, "sharecheck: %s\n", why.c_str());
  return kExitUsage;
}

bool ParseCount(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// ---- one station (the program started again) ------------------------------

int Station(const std::vector<std::string>& args) {
  sharecheck::StationPlan plan;
  if (args.size() != 5 || !ParseCount(args[2], 1, kMaxStations, &plan.station) ||
      !ParseCount(args[3], 1, kMaxOps, &plan.ops) || (args[4] != "j" && args[4] != "u")) {
    return Usage("--station SET N OPS j|u");
  }
  plan.set = args[1];
  plan.journaled = args[4] == "j";
  if (getenv("XX_LOCAL")) plat::testing::SetRemoteRule(plat::testing::RemoteRule::kEveryFileLocal);
  isam::EngineStart();
  const std::string failure = sharecheck::RunStation(plan);
  if (failure.empty()) return kExitSafe;
  std::fprintf(stderr, "sharecheck: station %d: %s\n", plan.station, failure.c_str());
  return kExitUnsafe;
}

// ---- the report ------------------------------------------------------------

void Say(const std::string& what, const std::string& found) {
  std::printf("  %s: %s\n", what.c_str(), found.c_str());
  std::fflush(stdout);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
  return dir + "/" + name;
}

// The scratch files of one check, numbered nnn: the probe file RBCKPnnn.TMP
// and the sets RBCKJnnn (the journaled run) and RBCKUnnn, each named
// through DIR1 and through DIR2.
struct Scratch {
  std::string dir1, dir2;
  int number = 0;
  std::string Name(const std::string& dir, char what) const {
    char name[16];
    std::snprintf(name, sizeof name, "RBCK%c%03d", what, number);
    return Join(dir, name);
  }
  std::string Probe1() const { return Name(dir1, 'P') + ".TMP"; }
  std::string Probe2() const { return Name(dir2, 'P') + ".TMP"; }
  std::string Set1(bool journaled) const { return Name(dir1, journaled ? 'J' : 'U'); }
  std::string Set2(bool journaled) const { return Name(dir2, journaled ? 'J' : 'U'); }
};

// Claims a free number by creating its probe file through DIR1, holding the
// first probe text.  False when nothing can be made there.
bool MakeProbe(const Args& a, Scratch* s, std::string* why) {
  plat::DosErr last = plat::kDosOk;
  s->dir1 = a.dir1;
  s->dir2 = a.dir2;
  for (int n = 0; n < kScratchNames; ++n) {
    s->number = n;
    if (plat::DosExists(s->Set1(true) + ".DAT") || plat::DosExists(s->Set1(false) + ".DAT"))
      continue;
    plat::DosFile f;
    last = f.CreateNew(s->Probe1(), 0);
    if (last == plat::kDosFileExists) continue;
    if (last != plat::kDosOk) break;
    uint16_t put = 0;
    last = plat::DosWriteAt(f.get(), 0, kProbeFirst, kProbeLength, &put);
    if (last == plat::kDosOk) last = plat::DosCommit(f.get());
    const plat::DosErr closed = f.Close();
    if (last == plat::kDosOk) last = closed;
    if (last == plat::kDosOk && put == kProbeLength) return true;
    break;
  }
  *why = plat::DosFailureText("creating a file in", a.dir1, last);
  return false;
}

bool ReadAt(plat::DosHandle h, uint32_t offset, std::string* out) {
  char buf[kProbeLength] = {};
  uint16_t got = 0;
  if (plat::DosReadAt(h, offset, buf, kProbeLength, &got) != plat::kDosOk) return false;
  out->assign(buf, got);
  return true;
}

// Steps 1 and 2.  kExitSafe when the two names are one directory through two
// clients, else kExitCannotCheck after saying why.
int CheckTwoClients(const Args& a, const Scratch& s) {
  plat::DosFile f;
  std::string text;
  if (f.Open(s.Probe2(), plat::kModeReadShared) != plat::kDosOk || !ReadAt(f.get(), 0, &text) ||
      text != kProbeFirst) {
    Say("one directory through both names", "no");
    std::printf("A file made in %s is not there in %s: they are not one directory of the "
                "share.\n", a.dir1.c_str(), a.dir2.c_str());
    return kExitCannotCheck;
  }
  Say("one directory through both names", "yes");
  bool sameMount = false;
  if (plat::DosSameMount(a.dir1, a.dir2, &sameMount) != plat::kDosOk || sameMount) {
    Say("two clients", "no, one mount");
    std::printf("%s and %s are one mount of this machine and share one cache, so the check "
                "cannot see what nodes on other machines would.  Mount the share a second "
                "time as a client of its own (NFS: the mount option nosharecache) and name "
                "the directory through each mount.\n", a.dir1.c_str(), a.dir2.c_str());
    return kExitCannotCheck;
  }
  Say("two clients", "yes, two mounts");
  return kExitSafe;
}

// Step 3: "" when a lock through DIR1 keeps DIR2 out until it goes.
std::string CheckLocks(const Scratch& s) {
  plat::DosFile one, two;
  if (one.Open(s.Probe1(), plat::kModeRWShared) != plat::kDosOk ||
      two.Open(s.Probe2(), plat::kModeRWShared) != plat::kDosOk) {
    return "the probe file cannot be opened through both mounts";
  }
  if (plat::DosLock(one.get(), kLockOffset, 1) != plat::kDosOk) {
    return "a byte-range lock cannot be taken on the share";
  }
  const plat::DosErr second = plat::DosLock(two.get(), kLockOffset, 1);
  if (second == plat::kDosOk) {
    return "a lock taken through one mount does not keep the other out: the locks stay "
           "on each client instead of reaching the server";
  }
  (void)plat::DosUnlock(one.get(), kLockOffset, 1);
  if (plat::DosLock(two.get(), kLockOffset, 1) != plat::kDosOk) {
    return "a lock given up through one mount still keeps the other out";
  }
  (void)plat::DosUnlock(two.get(), kLockOffset, 1);
  return "";
}

// Step 4: "" when DIR2, after asking for the server's data, reads what DIR1
// wrote and committed (a page it had read before, and the file's growth).
std::string CheckChangesSeen(const Scratch& s) {
  plat::DosFile one, two;
  std::string text;
  if (one.Open(s.Probe1(), plat::kModeRWShared) != plat::kDosOk ||
      two.Open(s.Probe2(), plat::kModeRWShared) != plat::kDosOk || !ReadAt(two.get(), 0, &text)) {
    return "the probe file cannot be read through both mounts";
  }
  uint16_t put = 0;
  if (plat::DosWriteAt(one.get(), 0, kProbeSecond, kProbeLength, &put) != plat::kDosOk ||
      plat::DosWriteAt(one.get(), kGrowthOffset, kProbeGrown, kProbeLength, &put) != plat::kDosOk ||
      plat::DosCommit(one.get()) != plat::kDosOk) {
    return "the probe file cannot be written";
  }
  uint32_t size = 0;
  if (plat::DosRevalidate(two.get()) != plat::kDosOk ||
      plat::DosFileSize(two.get(), &size) != plat::kDosOk) {
    return "the probe file's size cannot be had through the second mount";
  }
  if (size != kGrowthOffset + kProbeLength) {
    return "the second mount keeps the file's old size after the first made it grow "
           "(it caches writes and sizes of its own)";
  }
  std::string first, grown;
  if (!ReadAt(two.get(), 0, &first) || !ReadAt(two.get(), kGrowthOffset, &grown) ||
      first != kProbeSecond || grown != kProbeGrown) {
    return "the second mount keeps showing its own old copy of a changed file";
  }
  return "";
}

// Step 5, one run.  "" when every station succeeded and the set holds what
// they left, soundly.
std::string Run(const Args& a, const Scratch& s, bool journaled) {
  const std::string set1 = s.Set1(journaled);
  isam::FileSet fs = nullptr;
  isam::Status made =
      isam::CreateFileSet(fs, set1, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs());
  if (made.Ok()) made = isam::CloseFileSet(fs);
  if (!made.Ok())
    return "the scratch set cannot be made (engine error " + std::to_string(made.Error()) + ")";
  std::vector<std::vector<std::string>> stations;
  for (int st = 1; st <= a.stations; ++st) {
    const std::string base = st % 2 == 1 ? set1 : s.Set2(journaled);
    stations.push_back({"--station", base, std::to_string(st), std::to_string(a.ops),
                        journaled ? "j" : "u"});
  }
  int failed = 0;
  for (int code : sharecheck::RunChildStations(stations)) failed += code != 0 ? 1 : 0;
  const sharecheck::Tally t = sharecheck::TallySet(s.Set2(journaled), a.stations, a.ops);
  (void)isam::EraseFileSet(set1);  // scratch files: what stays is harmless
  std::string found;
  if (failed > 0) found = std::to_string(failed) + " of " + std::to_string(a.stations) + " stations failed";
  if (!t.opened) {
    found += (found.empty() ? "" : "; ") + std::string("the set cannot be opened (engine error ") +
             std::to_string(t.openError) + ")";
    return found;
  }
  const int lost = t.missing;
  if (lost > 0 || t.duplicated > 0 || t.unexpected > 0) {
    found += (found.empty() ? "" : "; ") + std::to_string(lost) + " of " +
             std::to_string(t.expected) + " records lost, " + std::to_string(t.duplicated) +
             " duplicated, " + std::to_string(t.unexpected) + " that no station left";
  }
  if (!t.problems.empty()) {
    found += (found.empty() ? "" : "; ") + std::string("set damaged: ") + t.problems.front();
  }
  return found;
}

int Check(const Args& a) {
  std::printf("sharecheck: %s and %s, %d stations, %d operations each\n", a.dir1.c_str(),
              a.dir2.c_str(), a.stations, a.ops);
  Scratch s;
  std::string why;
  if (!MakeProbe(a, &s, &why)) {
    std::printf("%s\n", why.c_str());
    return kExitCannotCheck;
  }
  int rc = CheckTwoClients(a, s);
  std::vector<std::string> unsafe;
  if (rc == kExitSafe) {
    const std::string locks = CheckLocks(s);
    Say("locks reach the server", locks.empty() ? "yes" : "no");
    if (!locks.empty()) unsafe.push_back(locks);
    const std::string seen = CheckChangesSeen(s);
    Say("each mount sees the other's changes", seen.empty() ? "yes" : "no");
    if (!seen.empty()) unsafe.push_back(seen);
    for (const bool journaled : {true, false}) {
      const std::string what = std::string(journaled ? "journaled" : "unjournaled") + " run, " +
                               std::to_string(a.stations) + " stations x " +
                               std::to_string(a.ops);
      const std::string found = Run(a, s, journaled);
      Say(what, found.empty() ? "nothing lost, set sound" : found);
      if (!found.empty()) unsafe.push_back(std::string(journaled ? "journaled" : "unjournaled") +
                                           " run: " + found);
    }
    rc = unsafe.empty() ? kExitSafe : kExitUnsafe;
  }
  (void)plat::DosDelete(s.Probe1());
  if (rc == kExitSafe) std::printf("The share is safe for the board.\n");
  if (rc == kExitUnsafe) {
    std::printf("The share is NOT safe for the board: %s.\n", unsafe.front().c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv, argv + argc);
  if (rb::AnswerInfoRequest(all, "sharecheck", kUsage)) return kExitSafe;
  plat::ProcessStart(argc, argv);
  const std::vector<std::string>& args = plat::Args();
  if (!args.empty() && args[0] == "--station") return Station(args);
  Args a;
  std::vector<std::string> dirs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    const bool hasValue = i + 1 < args.size();
    if (w == "--stations" && hasValue) {
      if (!ParseCount(args[++i], 2, kMaxStations, &a.stations)) {
        return Usage(args[i] + ": not a station count (2 to 50)");
      }
    } else if (w == "--ops" && hasValue) {
      if (!ParseCount(args[++i], 1, kMaxOps, &a.ops)) {
        return Usage(args[i] + ": not an operation count (1 to 100000)");
      }
    } else if (!w.empty() && w[0] == '-') {
      return Usage(w + ": unknown option");
    } else {
      dirs.push_back(w);
    }
  }
  if (dirs.size() != 2) return Usage("");
  a.dir1 = dirs[0];
  a.dir2 = dirs[1];
  isam::EngineStart();
  if (const isam::Status cache = isam::ReservePageCache(0); !cache.Ok()) {
    std::fprintf(stderr, "sharecheck: no page cache (engine error %u)\n", cache.Error());
    return kExitCannotCheck;
  }
  return Check(a);
}
