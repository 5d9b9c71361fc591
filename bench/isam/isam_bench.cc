// The RBDATA workload on the keyed-record engine and, in the same run, on
// SQLite (one table with the same columns and two indexes, prepared
// statements, one transaction, journal and sync off), printing the
// engine/SQLite throughput ratio of each case.
//
//   isam_bench                 N = 10,000 and 100,000
//   isam_bench --isam_big      also N = 1,000,000
//   (plus the usual --benchmark_* flags)
//
// Phases per N and cache: insert N records with both keys; 100,000 random
// FindExact + ReadRecord on key 1; a full StepNext scan of each key; N / 10
// removes each followed by an insert.  Caches: the door's 25,000 bytes, and
// a large one (256 MB) on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "isam/engine.h"
#include "platform/memory.h"
#include "rbdata_workload.h"

namespace rbbench {
namespace {

constexpr int64_t kDoorCache = 25000;
constexpr int64_t kLargeCache = 256ll << 20;
constexpr int kLookups = 100000;

std::string WorkDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/rbbXXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d != nullptr ? d : "/tmp");
  }();
  return dir;
}

class Store {
 public:
  virtual ~Store() = default;
  virtual void Insert(uint64_t i) = 0;
  virtual void FindRead(uint64_t i) = 0;
  virtual int64_t Scan(int key) = 0;
  virtual void Remove(uint64_t i) = 0;
  virtual void Finish() = 0;
};

void Die(const char* what) {
  std::fprintf(stderr, "isam_bench: %s failed (engine error %u)\n", what, isam::EngineError);
  std::exit(1);
}

class EngineStore final : public Store {
 public:
  EngineStore(const std::string& name, int64_t cacheBytes) {
    isam::ReleasePageCache();
    plat::SetMemoryBudget(static_cast<uint64_t>(cacheBytes));
    isam::ReservePageCache(0);
    if (!isam::EngineOK) Die("ReservePageCache");
    isam::KeySpecs keys{};
    keys[0] = {kPhoneKeyLength, 0};
    keys[1] = {kNameKeyLength, 1};
    isam::CreateFileSet(fs_, name, kRecordLength, 2, keys);
    if (!isam::EngineOK) Die("CreateFileSet");
  }
  ~EngineStore() override { Finish(); }
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    isam::RecNo n = 0;
    isam::InsertRecord(fs_, n, r.bytes.data());
    isam::InsertKey(fs_, 1, n, r.PhoneKey());
    isam::InsertKey(fs_, 2, n, r.NameKey());
    if (!isam::EngineOK) Die("insert");
    if (recs_.size() <= i) recs_.resize(i + 1, 0);
    recs_[i] = n;
  }
  void FindRead(uint64_t i) override {
    const Rec& r = Workload(i);
    isam::RecNo n = 0;
    isam::FindExact(fs_, 1, n, r.PhoneKey());
    isam::ReadRecord(fs_, n, buf_.data());
    if (!isam::EngineOK) Die("find");
    benchmark::DoNotOptimize(buf_.data());
  }
  int64_t Scan(int key) override {
    int64_t count = 0;
    isam::RecNo n = 0;
    isam::ResetCursor(fs_, key);
    for (isam::StepNext(fs_, key, n, key_); isam::EngineOK; isam::StepNext(fs_, key, n, key_))
      ++count;
    return count;
  }
  void Remove(uint64_t i) override {
    const Rec& r = Workload(i);
    const isam::RecNo n = recs_[i];
    isam::RemoveKey(fs_, 1, n, r.PhoneKey());
    isam::RemoveKey(fs_, 2, n, r.NameKey());
    isam::RemoveRecord(fs_, n);
    if (!isam::EngineOK) Die("remove");
  }
  void Finish() override {
    if (fs_ != nullptr) isam::CloseFileSet(fs_);
  }

 private:
  isam::FileSet fs_ = nullptr;
  std::vector<isam::RecNo> recs_;
  std::array<uint8_t, kRecordLength> buf_{};
  std::string key_;
};

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, int64_t cacheBytes) {
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die("sqlite3_open");
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024) + ";";
    Exec(cache.c_str());
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    Exec("CREATE TABLE rbdata(id INTEGER PRIMARY KEY, status INTEGER, phone BLOB, name BLOB,"
         " data BLOB);"
         "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone);"
         "CREATE INDEX rbdata_name ON rbdata(name, id);");
    Exec("BEGIN;");
    insert_ = Prepare("INSERT INTO rbdata(id, status, phone, name, data) VALUES(?, 0, ?, ?, ?)");
    find_ = Prepare("SELECT data FROM rbdata WHERE phone = ?");
    scanPhone_ = Prepare("SELECT phone, id FROM rbdata ORDER BY phone");
    scanName_ = Prepare("SELECT name, id FROM rbdata ORDER BY name, id");
    remove_ = Prepare("DELETE FROM rbdata WHERE id = ?");
  }
  ~SqliteStore() override { Finish(); }
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    sqlite3_bind_int64(insert_, 1, static_cast<sqlite3_int64>(i + 1));
    sqlite3_bind_blob(insert_, 2, r.phone.data(), kPhoneKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 3, r.name.data(), kNameKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 4, r.bytes.data(), kRecordLength, SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) Die("sqlite insert");
    sqlite3_reset(insert_);
  }
  void FindRead(uint64_t i) override {
    const Rec& r = Workload(i);
    sqlite3_bind_blob(find_, 1, r.phone.data(), kPhoneKeyLength, SQLITE_STATIC);
    if (sqlite3_step(find_) != SQLITE_ROW) Die("sqlite find");
    std::memcpy(buf_.data(), sqlite3_column_blob(find_, 0), kRecordLength);
    benchmark::DoNotOptimize(buf_.data());
    sqlite3_reset(find_);
  }
  int64_t Scan(int key) override {
    sqlite3_stmt* s = key == 1 ? scanPhone_ : scanName_;
    int64_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(s, 1));
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }
  void Remove(uint64_t i) override {
    sqlite3_bind_int64(remove_, 1, static_cast<sqlite3_int64>(i + 1));
    if (sqlite3_step(remove_) != SQLITE_DONE) Die("sqlite delete");
    sqlite3_reset(remove_);
  }
  void Finish() override {
    if (db_ == nullptr) return;
    for (sqlite3_stmt* s : {insert_, find_, scanPhone_, scanName_, remove_}) sqlite3_finalize(s);
    Exec("COMMIT;");
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  void Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", msg != nullptr ? msg : "?");
      std::exit(1);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Die("sqlite prepare");
    return s;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *find_ = nullptr, *scanPhone_ = nullptr, *scanName_ = nullptr,
               *remove_ = nullptr;
  std::array<uint8_t, kRecordLength> buf_{};
};

// One case: a store kind, N and a cache size; the stores of a case live
// from its insert phase to its mix phase.
struct Case {
  bool engine;
  int64_t n;
  int64_t cache;
  std::string Name() const {
    return std::string(engine ? "engine" : "sqlite") + "/N:" + std::to_string(n) +
           "/cache:" + (cache == kDoorCache ? "door" : "large");
  }
};

std::map<std::string, std::unique_ptr<Store>>& Stores() {
  static std::map<std::string, std::unique_ptr<Store>> stores;
  return stores;
}

Store& StoreOf(const Case& c) { return *Stores().at(c.Name()); }

void Insert(benchmark::State& state, Case c) {
  for (auto _ : state) {
    state.PauseTiming();  // the records, the empty store and its cache are not the work
    PrepareWorkload(static_cast<uint64_t>(c.n + c.n / 10));
    Stores().erase(c.Name());
    const std::string base = WorkDir() + (c.engine ? "/rbdata" : "/rbdata.sqlite");
    if (c.engine) {
      Stores()[c.Name()] = std::make_unique<EngineStore>(base, c.cache);
    } else {
      Stores()[c.Name()] = std::make_unique<SqliteStore>(base, c.cache);
    }
    Store& s = StoreOf(c);
    state.ResumeTiming();
    for (int64_t i = 0; i < c.n; ++i) s.Insert(static_cast<uint64_t>(i));
  }
  state.SetItemsProcessed(c.n);
}

void Find(benchmark::State& state, Case c) {
  std::mt19937_64 rng(42);
  for (auto _ : state) {
    Store& s = StoreOf(c);
    for (int i = 0; i < kLookups; ++i) s.FindRead(rng() % static_cast<uint64_t>(c.n));
  }
  state.SetItemsProcessed(kLookups);
}

void Scan(benchmark::State& state, Case c) {
  int64_t count = 0;
  for (auto _ : state) {
    Store& s = StoreOf(c);
    count = s.Scan(1) + s.Scan(2);
  }
  if (count != 2 * c.n) state.SkipWithError("scan count differs from N");
  state.SetItemsProcessed(count);
}

void Mix(benchmark::State& state, Case c) {
  const int64_t m = c.n / 10;
  for (auto _ : state) {
    Store& s = StoreOf(c);
    // Remove every tenth old record, each followed by a new one.
    for (int64_t j = 0; j < m; ++j) {
      s.Remove(static_cast<uint64_t>(j * 10));
      s.Insert(static_cast<uint64_t>(c.n + j));
    }
    s.Finish();
    Stores().erase(c.Name());
  }
  state.SetItemsProcessed(2 * m);
}

// Collects items/s of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  void PrintRatios() const {
    std::printf("\nengine/SQLite throughput ratio (above 1: the engine is faster)\n");
    for (const auto& [name, rate] : rates_) {
      const size_t at = name.find("engine/");
      if (at == std::string::npos) continue;
      std::string other = name;
      other.replace(at, 7, "sqlite/");
      auto it = rates_.find(other);
      if (it == rates_.end() || it->second <= 0) continue;
      std::string shown = name;
      shown.erase(at, 7);
      if (const size_t cut = shown.find("/iterations:"); cut != std::string::npos) shown.resize(cut);
      std::printf("  %-28s %6.2f   (%.3f us vs %.3f us per item)\n", shown.c_str(),
                  rate / it->second, 1e6 / rate, 1e6 / it->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

void Register(bool big) {
  std::vector<int64_t> sizes = {10000, 100000};
  if (big) sizes.push_back(1000000);
  for (int64_t n : sizes) {
    for (int64_t cache : {kDoorCache, kLargeCache}) {
      const char* phases[] = {"insert", "find", "scan", "mix"};
      void (*fns[])(benchmark::State&, Case) = {Insert, Find, Scan, Mix};
      for (int p = 0; p < 4; ++p) {
        for (bool engine : {true, false}) {
          const Case c{engine, n, cache};
          benchmark::RegisterBenchmark((std::string(phases[p]) + "/" + c.Name()).c_str(), fns[p], c)
              ->Iterations(1)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
}

}  // namespace
}  // namespace rbbench

int main(int argc, char** argv) {
  bool big = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--isam_big") == 0) {
      big = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  isam::EngineStart();
  rbbench::Register(big);
  benchmark::Initialize(&n, args.data());
  rbbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  rbbench::Stores().clear();
  std::filesystem::remove_all(rbbench::WorkDir());
  benchmark::Shutdown();
  return 0;
}
