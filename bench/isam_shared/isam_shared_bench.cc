// Benchmarks of the keyed-record engine's shared work, each beside SQLite
// doing the same work in the same run:
//
//   Rebuild/N     RebuildFileSet as CVTRB runs it (its converter and key
//                 builder, screen lines formatted and dropped) on N old
//                 57-byte records
//   SqliteLoad/N  the same rows into a table, then the unique phone index
//                 and the name index
//   JournaledInsert/net   one journaled InsertRecord + two InsertKey inside a
//                 held write lock, network on (no commits) / 0 = network off
//                 (single-user: journal and files committed to disk)
//   SqliteWalInsert one INSERT in its own transaction, WAL journal,
//                 synchronous=NORMAL
//
// After the run the ratios (engine records per second / SQLite's) are
// printed.  Files go to a temporary directory ($TMPDIR).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/rbdata.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "isam/rebuild.h"
#include "isam/shared.h"

namespace {

std::string TempDir(const char* tag) {
  std::string t = (std::filesystem::temp_directory_path() / (std::string("rbb_") + tag + "_XXXXXX")).string();
  if (mkdtemp(t.data()) == nullptr) std::abort();
  return t;
}

std::string PhoneOf(int64_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d-%03d-%04d", static_cast<int>(200 + i / 10000000 % 800),
                static_cast<int>(i / 10000 % 1000), static_cast<int>(i % 10000));
  return b;
}
std::string NameOf(int64_t i) { return "CALLER NUMBER " + std::to_string(i * 7919 % 1000003); }

void Put32(char* p, int32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * k));
}
void PutStr(char* p, const std::string& s) {
  p[0] = static_cast<char>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

// An old-layout RBDATA.DAT of n records.
void WriteOldFile(const std::string& path, int64_t n) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> rec(rb::kRbdataOldRecLen, 0);
  Put32(&rec[0], -1);
  Put32(&rec[8], static_cast<int32_t>(n));
  Put32(&rec[12], rb::kRbdataOldRecLen);
  Put32(&rec[16], 2);
  out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
  for (int64_t i = 0; i < n; ++i) {
    std::fill(rec.begin(), rec.end(), 0);
    PutStr(&rec[4], PhoneOf(i));
    PutStr(&rec[17], NameOf(i));
    rec[53] = 1;
    out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
  }
}

void StartEngine() {
  static bool started = false;
  if (started) return;
  started = true;
  isam::EngineStart();
}

void Rebuild(benchmark::State& state) {
  StartEngine();
  const int64_t n = state.range(0);
  const std::string dir = TempDir("rebuild");
  const std::string name = dir + "/RBDATA";
  const cvtrb::LineOut drop = [](std::string_view) {};
  for (auto _ : state) {
    state.PauseTiming();
    WriteOldFile(dir + "/RBDATA.DAT", n);
    isam::ReservePageCache(cvtrb::kCacheReserve);
    state.ResumeTiming();
    isam::RebuildFileSet(
        name, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs(), rb::kRbdataOldRecLen,
        [&](const uint8_t* r, int k) { return cvtrb::ENTRYKEY(r, k, drop); },
        [&](const uint8_t* o, uint8_t* w) { return cvtrb::OLDTONEW(o, w, drop); });
    state.PauseTiming();
    if (!isam::EngineOK) state.SkipWithError("RebuildFileSet failed");
    isam::ReleasePageCache();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::filesystem::remove_all(dir);
}
BENCHMARK(Rebuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    std::abort();
  }
}

void SqliteLoad(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string dir = TempDir("sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dir + "/rbdata.db");
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/rbdata.db").c_str(), &db);
    state.ResumeTiming();
    Exec(db, "CREATE TABLE rbdata(phone TEXT, name TEXT, count INTEGER, verified INTEGER)");
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rbdata VALUES(?1, ?2, 1, 0)", -1, &ins, nullptr);
    for (int64_t i = 0; i < n; ++i) {
      const std::string p = PhoneOf(i), m = NameOf(i);
      sqlite3_bind_text(ins, 1, p.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, m.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    Exec(db, "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone)");
    Exec(db, "CREATE INDEX rbdata_name ON rbdata(name)");
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::filesystem::remove_all(dir);
}
BENCHMARK(SqliteLoad)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void JournaledInsert(benchmark::State& state) {
  StartEngine();
  const bool network = state.range(0) != 0;
  const std::string dir = TempDir("journal");
  isam::ReservePageCache(cvtrb::kCacheReserve);
  isam::SetNetKind(network ? isam::NetKind::NetStation : isam::NetKind::NetNone);
  isam::SetStationNumber(1);
  isam::NetStart(network);
  isam::FileSet fs = nullptr;
  isam::CreateSharedFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                            rb::RbdataKeySpecs());
  isam::CloseSharedFileSet(fs);
  isam::OpenJournaledFileSet(fs, dir + "/RBDATA");
  isam::LockFileSet(fs);
  int64_t i = 0;
  for (auto _ : state) {
    rb::RBDATAREC r;
    r.PHONENUMBER = PhoneOf(i);
    r.NAME = NameOf(i);
    r.COUNT = 1;
    ++i;
    const rb::RbdataBytes b = rb::EncodeRbdata(r);
    isam::RecNo n = 0;
    isam::InsertRecord(fs, n, b.data());
    isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
    isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME));
    if (!isam::EngineOK) state.SkipWithError("journaled insert failed");
  }
  state.SetItemsProcessed(state.iterations());
  isam::UnlockFileSet(fs);
  isam::CloseSharedFileSet(fs);
  isam::NetStop();
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
}
BENCHMARK(JournaledInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void SqliteWalInsert(benchmark::State& state) {
  const std::string dir = TempDir("wal");
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/rbdata.db").c_str(), &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=NORMAL");
  Exec(db, "CREATE TABLE rbdata(phone TEXT, name TEXT, count INTEGER, verified INTEGER)");
  Exec(db, "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone)");
  Exec(db, "CREATE INDEX rbdata_name ON rbdata(name)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rbdata VALUES(?1, ?2, 1, 0)", -1, &ins, nullptr);
  int64_t i = 0;
  for (auto _ : state) {
    const std::string p = PhoneOf(i), m = NameOf(i);
    ++i;
    sqlite3_bind_text(ins, 1, p.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, m.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("sqlite insert failed");
    sqlite3_reset(ins);
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(ins);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}
BENCHMARK(SqliteWalInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps every run's items per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Ratios() const {
    Print("Rebuild/100000", "SqliteLoad/100000");
    Print("Rebuild/1000000", "SqliteLoad/1000000");
    Print("JournaledInsert/1", "SqliteWalInsert");
    Print("JournaledInsert/0", "SqliteWalInsert");
  }

 private:
  void Print(const std::string& ours, const std::string& theirs) const {
    auto a = Find(ours), b = Find(theirs);
    if (a <= 0 || b <= 0) return;
    std::printf("ratio %-22s / %-20s = %.2f  (%.0f vs %.0f items/s)\n", ours.c_str(),
                theirs.c_str(), a / b, a, b);
  }
  double Find(const std::string& prefix) const {
    for (const auto& [name, rate] : rate_) {
      if (name.rfind(prefix, 0) == 0) return rate;
    }
    return 0;
  }
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  // The engine gets what CVTRB gets: the platform's memory budget
  // (RB_MEMORY, by default a door's free memory) less 25,000 bytes.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
