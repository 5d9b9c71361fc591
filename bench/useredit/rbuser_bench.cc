// RBUSER on a register of 100,000 entries (a different count as the first
// argument before the benchmark flags), on the headless screen:
//
//   StartUp   the whole program up to its first screen and out again:
//             RBCFG.DAT, the page cache, the open, the first page of the
//             browser, Esc, the close
//   Process   the same as a program of its own: rbuser started with Esc
//             on standard input, its transcript to /dev/null
//   PageDown  one PgDn in the browser, with the repaint (from the top page)
//   End       one End (from the top), with the repaint
//
// The records are the engine benchmark's RBDATA workload.  The goal is
// under 50 ms for each; the program prints the figures and exits
// 1 when one is missed.  Files go to a temporary directory ($TMPDIR).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../isam/rbdata_workload.h"
#include "bench/scratch_dir.h"
#include "common/config.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/shared/net.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "useredit/rbuser.h"

namespace {

constexpr double kGoalMs = 50.0;
int64_t gEntries = 100000;
std::string gDir;

void MakeRegister() {
  gDir = rbbench::MakeScratchDir("rbuser");
  rb::RBCFGREC cfg;
  cfg.DATPATH = gDir + "/";
  cfg.NETWORK = rb::NETTYPE::NO;
  const auto bytes = cfg.encode();
  std::ofstream(gDir + "/RBCFG.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  isam::FileSet fs = nullptr;
  isam::Status s = isam::CreateFileSet(fs, gDir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                       rb::RbdataKeySpecs());
  for (int64_t i = 0; i < gEntries && s.Ok(); ++i) {
    const rbbench::Rec r = rbbench::MakeRec(static_cast<uint64_t>(i));
    isam::RecNo rec = 0;
    s = isam::InsertRecord(fs, rec, r.bytes.data());
    if (s.Ok()) s = isam::InsertKey(fs, rb::kPhoneKey, rec, r.PhoneKey());
    if (s.Ok()) s = isam::InsertKey(fs, rb::kNameKey, rec, r.NameKey());
  }
  if (s.Ok()) s = isam::CloseFileSet(fs);
  if (!s.Ok()) {
    std::fprintf(stderr, "rbuser_bench: %s: cannot build the register: engine error %u\n",
                 gDir.c_str(), s.Error());
    std::exit(1);
  }
}

// The program's page cache: all of the default budget but 25,000 bytes, as
// RBUSER reserves it.
void ProgramCache() {
  isam::ReleasePageCache();
  (void)isam::ReservePageCache(25000);  // the default budget holds it
}

void StartUp(benchmark::State& state) {
  plat::HeadlessScreen screen;
  plat::Screen* old = plat::SetScreen(&screen);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(gDir);
  for (auto _ : state) {
    isam::ReleasePageCache();
    screen.PushKey(plat::key::kEsc);
    if (rbuser::RunRbuser() != 0) state.SkipWithError("rbuser failed");
  }
  std::filesystem::current_path(cwd);
  plat::SetScreen(old);
}

void Process(benchmark::State& state) {
  const std::string command = "cd '" + gDir + "' && printf '\\033' | '" RB_BINARY_DIR
                              "/useredit/rbuser' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("rbuser failed");
  }
}

// A browser on the open register; `key` is timed, `back` (untimed) returns.
void Move(benchmark::State& state, uint16_t key, uint16_t back) {
  constexpr uint16_t kStop = plat::key::F(2);
  plat::HeadlessScreen screen;
  ProgramCache();
  isam::FileSet fs = nullptr;
  (void)isam::OpenFileSet(fs, gDir + "/RBDATA");  // MakeRegister made it
  {
    rbuser::UserEditor editor(screen, fs);
    winkit::Browser& b = editor.Browser();
    b.AddCommand(kStop, 99);
    b.Open();
    screen.PushKey(kStop);
    b.Run();
    for (auto _ : state) {
      screen.PushKey(key);
      screen.PushKey(kStop);
      b.Run();
      if (back != 0) {
        state.PauseTiming();
        screen.PushKey(back);
        screen.PushKey(kStop);
        b.Run();
        state.ResumeTiming();
      }
    }
    b.Close();
  }
  (void)isam::CloseFileSet(fs);  // nothing was changed
}

void PageDown(benchmark::State& state) { Move(state, plat::key::kPgDn, plat::key::kPgUp); }
void End(benchmark::State& state) { Move(state, plat::key::kEnd, plat::key::kHome); }

BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);
BENCHMARK(Process)->Unit(benchmark::kMillisecond);
BENCHMARK(PageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(End)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean real time for the goal check.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ms;  // unit: milliseconds (every benchmark's)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    gEntries = std::atoll(argv[1]);
    --argc;
    ++argv;
  }
  benchmark::Initialize(&argc, argv);
  isam::EngineStart();
  (void)isam::ReservePageCache(0);  // MakeRegister reports a missing cache
  (void)isam::NetStart(false);      // no network: nothing can fail
  plat::SimClock clock{plat::DateTime{2026, 12, 24, 4, 12, 0, 0, 0}};
  plat::SetClock(&clock);
  MakeRegister();
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::filesystem::remove_all(gDir);
  bool met = true;
  std::printf("\n%lld entries; goal under %.0f ms each:\n", static_cast<long long>(gEntries), kGoalMs);
  for (const auto& [name, ms] : reporter.ms) {
    const bool ok = ms < kGoalMs;
    met = met && ok;
    std::printf("  %-10s %8.3f ms  %s\n", name.c_str(), ms, ok ? "ok" : "MISSED");
  }
  return met ? 0 : 1;
}
