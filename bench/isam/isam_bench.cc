// The RBDATA workload on the keyed-record engine and, in the same run, on
// SQLite (one table with the same columns and two indexes, prepared
// statements, one transaction, journal and sync off) and, with the large
// cache, on LMDB (no sync), printing each side's median and spread and the
// engine/peer throughput ratio of each case.
//
//   isam_bench                 R rounds of N = 10,000 and 100,000
//   isam_bench --isam_big      also N = 1,000,000
//   isam_bench --n=N           N records only
//   isam_bench --rounds=R      R rounds (default 5)
//
// Phases per round, N and cache: insert N records with both keys; 100,000
// random FindExact + ReadRecord on key 1; a full StepNext scan of each key;
// N / 10 removes each followed by an insert; the close (commit) on its own.
// Caches: the door's 25,000 bytes, and a large one (256 MB) on both sides.
// In each round the sides run one after the other, taking turns to go first.
#include <benchmark/benchmark.h>
#include <lmdb.h>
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

#include "bench/bench_ratio.h"
#include "bench/scratch_dir.h"
#include "isam/engine.h"
#include "platform/memory.h"
#include "rbdata_workload.h"

namespace rbbench {
namespace {

// The budgets EngineStore and SqliteStore get; Run also tells the two apart by value to choose the
// tag and whether LMDB takes part, so they must differ.
constexpr int64_t kDoorCache = 25000;
constexpr int64_t kLargeCache = 256ll << 20;
constexpr int kLookups = 100000;

// Made on the first call and the same for the rest of the process, so all stores share one
// directory, which main removes at the end.
std::string WorkDir() {
  static const std::string dir = MakeScratchDir("isam");
  return dir;
}

// One side of the comparison. The argument i is a workload record number, which PrepareWorkload
// must already have covered; Scan takes key 1 (phone) or 2 (name) and returns the entries it
// visited. Finish is called by RunRound and again by each destructor, so a second call has to be
// harmless.
class Store {
 public:
  virtual ~Store() = default;
  virtual void Insert(uint64_t i) = 0;
  virtual void FindRead(uint64_t i) = 0;
  virtual int64_t Scan(int key) = 0;
  virtual void Remove(uint64_t i) = 0;
  virtual void Finish() = 0;
};

// std::exit does not unwind the stack, so a store held by RunRound is not finished after a
// failure.
void Die(const char* what) {
  std::fprintf(stderr, "isam_bench: %s failed (engine error %u)\n", what, isam::EngineError);
  std::exit(1);
}

class EngineStore final : public Store {
 public:
  EngineStore(const std::string& name, int64_t cacheBytes) {
    // The page cache outlives a store, so the one left by the previous round is given back before
    // the budget changes; the reservation that follows is made under the new budget.
    isam::ReleasePageCache();
    plat::SetMemoryBudget(static_cast<uint64_t>(cacheBytes));
    isam::ReservePageCache(0);
    if (!isam::EngineOK) Die("ReservePageCache");
    // The array counts from 0 but the key numbers in the calls count from 1: keys[0] is key 1, the
    // unique phone, and keys[1] is key 2, the name, whose second field is 1 because names repeat.
    isam::KeySpecs keys{};
    keys[0] = {kPhoneKeyLength, 0};
    keys[1] = {kNameKeyLength, 1};
    isam::CreateFileSet(fs_, name, kRecordLength, 2, keys);
    if (!isam::EngineOK) Die("CreateFileSet");
  }
  ~EngineStore() override { Finish(); }
  // InsertRecord comes first because it sets n, the record number that both key entries then
  // carry.
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    isam::RecNo n = 0;
    isam::InsertRecord(fs_, n, r.bytes.data());
    isam::InsertKey(fs_, 1, n, r.PhoneKey());
    isam::InsertKey(fs_, 2, n, r.NameKey());
    if (!isam::EngineOK) Die("insert");
    // Remembers which engine record number workload record i received, since Remove knows only i.
    // RunRound inserts in rising order, so the vector grows by one entry at a time.
    if (recs_.size() <= i) recs_.resize(i + 1, 0);
    recs_[i] = n;
  }
  // Two steps, as a program would do it: the phone key gives the record number, and the number
  // gives the record.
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
    // EngineOK turning false is the normal end of the scan. An error would end it the same way,
    // and RunRound notices that by the count.
    for (isam::StepNext(fs_, key, n, key_); isam::EngineOK; isam::StepNext(fs_, key, n, key_))
      ++count;
    return count;
  }
  // The name key alone would not single out an entry, as names repeat, so the record number goes
  // with it. Record i must have been inserted and not yet removed: its slot in recs_ is not
  // cleared.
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

// The whole life of the store is one transaction, opened in the constructor and committed in
// Finish. Statements are prepared once and reset after each use, so the timed loops contain no SQL
// parsing.
class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, int64_t cacheBytes) {
    // Each round uses the same path, and CREATE TABLE would fail on the table left by the round
    // before.
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die("sqlite3_open");
    // A negative cache_size is in KiB, a positive one in pages: 25000 bytes become -24, and 256 MB
    // become -262144.
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024) + ";";
    Exec(cache.c_str());
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    // Index entries also hold the row's id, so both ordered scans can be answered from an index
    // alone, without touching the table or sorting.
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
    // Ids are the workload number plus 1, so record 0 is row 1; Remove uses the same rule.
    sqlite3_bind_int64(insert_, 1, static_cast<sqlite3_int64>(i + 1));
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying. That holds because r lies in
    // the prepared workload, which does not grow while a round runs.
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
    // The column's memory belongs to the statement and is gone after the reset, so the copy has to
    // come first.
    std::memcpy(buf_.data(), sqlite3_column_blob(find_, 0), kRecordLength);
    benchmark::DoNotOptimize(buf_.data());
    sqlite3_reset(find_);
  }
  int64_t Scan(int key) override {
    sqlite3_stmt* s = key == 1 ? scanPhone_ : scanName_;
    int64_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Both columns are fetched though nobody uses them, so that the scan pays for reading key
      // and id as the engine's does.
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(s, 1));
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }
  // One statement is enough here, because SQLite removes the entries of both indexes itself.
  void Remove(uint64_t i) override {
    sqlite3_bind_int64(remove_, 1, static_cast<sqlite3_int64>(i + 1));
    if (sqlite3_step(remove_) != SQLITE_DONE) Die("sqlite delete");
    sqlite3_reset(remove_);
  }
  void Finish() override {
    if (db_ == nullptr) return;
    // sqlite3_close refuses to close a connection that still has statements, so they go first;
    // finalizing a null one does nothing.
    for (sqlite3_stmt* s : {insert_, find_, scanPhone_, scanName_, remove_}) sqlite3_finalize(s);
    Exec("COMMIT;");
    sqlite3_close(db_);
    // Makes the destructor's call return at once after RunRound has already finished the store.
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
  // The statement belongs to the store; one added here must also join the list in Finish.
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

// LMDB beside them for the large cache (it has no cache of its own: the
// host's page cache holds its map): records keyed by number, a unique phone
// table and a name table with duplicates, one write transaction, no sync.
class LmdbStore final : public Store {
 public:
  explicit LmdbStore(const std::string& dir) : dir_(dir) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Check(mdb_env_create(&env_), "mdb_env_create");
    // Map size and table count are set before the environment is opened. The map size, 4 GiB, is
    // the upper limit of the data, beyond which a put fails; 3 is the number of named tables
    // opened below.
    Check(mdb_env_set_mapsize(env_, size_t{4} << 30), "mdb_env_set_mapsize");
    Check(mdb_env_set_maxdbs(env_, 3), "mdb_env_set_maxdbs");
    Check(mdb_env_open(env_, dir_.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644), "mdb_env_open");
    Check(mdb_txn_begin(env_, nullptr, 0, &txn_), "mdb_txn_begin");
    // MDB_INTEGERKEY compares ids as native integers, so each key must be a whole uint64_t. In the
    // name table MDB_DUPSORT lets one name hold many ids, and MDB_DUPFIXED relies on those ids all
    // having the same size.
    Check(mdb_dbi_open(txn_, "rec", MDB_CREATE | MDB_INTEGERKEY, &rec_), "mdb_dbi_open");
    Check(mdb_dbi_open(txn_, "phone", MDB_CREATE, &phone_), "mdb_dbi_open");
    Check(mdb_dbi_open(txn_, "name", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &name_),
          "mdb_dbi_open");
  }
  ~LmdbStore() override {
    Finish();
    std::filesystem::remove_all(dir_);
  }
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    uint64_t id = i + 1;
    // MDB_val has no const pointer, hence the casts; mdb_put only reads the bytes and copies them
    // into the map.
    MDB_val k{sizeof id, &id}, v{kRecordLength, const_cast<uint8_t*>(r.bytes.data())};
    Check(mdb_put(txn_, rec_, &k, &v, 0), "mdb_put rec");
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())}, iv{sizeof id, &id};
    // MDB_NOOVERWRITE turns a repeated phone into an error, which matches the unique index on the
    // SQLite side.
    Check(mdb_put(txn_, phone_, &pk, &iv, MDB_NOOVERWRITE), "mdb_put phone");
    MDB_val nk{kNameKeyLength, const_cast<char*>(r.name.data())};
    Check(mdb_put(txn_, name_, &nk, &iv, 0), "mdb_put name");
  }
  void FindRead(uint64_t i) override {
    const Rec& r = Workload(i);
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())}, id{}, rec{};
    Check(mdb_get(txn_, phone_, &pk, &id), "mdb_get phone");
    // The id found is used as the next key straight from the map, without a copy. The record is
    // then copied out, as the other sides do.
    Check(mdb_get(txn_, rec_, &id, &rec), "mdb_get rec");
    std::memcpy(buf_.data(), rec.mv_data, kRecordLength);
    benchmark::DoNotOptimize(buf_.data());
  }
  int64_t Scan(int key) override {
    MDB_cursor* c = nullptr;
    Check(mdb_cursor_open(txn_, key == 1 ? phone_ : name_, &c), "mdb_cursor_open");
    int64_t count = 0;
    MDB_val k{}, v{};
    // MDB_NEXT also steps through the ids under one name, so the name scan counts entries and not
    // distinct names.
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      benchmark::DoNotOptimize(k.mv_data);
      benchmark::DoNotOptimize(v.mv_data);
      ++count;
    }
    mdb_cursor_close(c);
    return count;
  }
  void Remove(uint64_t i) override {
    const Rec& r = Workload(i);
    uint64_t id = i + 1;
    MDB_val k{sizeof id, &id};
    Check(mdb_del(txn_, rec_, &k, nullptr), "mdb_del rec");
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())};
    Check(mdb_del(txn_, phone_, &pk, nullptr), "mdb_del phone");
    MDB_val nk{kNameKeyLength, const_cast<char*>(r.name.data())}, iv{sizeof id, &id};
    // The id is passed as well, so that only this record's entry goes; with a null value LMDB
    // would delete all entries under the name.
    Check(mdb_del(txn_, name_, &nk, &iv), "mdb_del name");
  }
  void Finish() override {
    if (env_ == nullptr) return;
    // The commit must come before the environment closes, and it is where LMDB writes its changed
    // pages, so this is the time the close figure shows.
    if (txn_ != nullptr) Check(mdb_txn_commit(txn_), "mdb_txn_commit");
    txn_ = nullptr;
    mdb_env_close(env_);
    env_ = nullptr;
  }

 private:
  static void Check(int rc, const char* what) {
    if (rc == 0) return;
    std::fprintf(stderr, "isam_bench: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
  MDB_dbi rec_ = 0, phone_ = 0, name_ = 0;
  std::array<uint8_t, kRecordLength> buf_{};
};

// Any name other than the first two gives LMDB, which takes no cache size.
std::unique_ptr<Store> MakeStore(const std::string& side, int64_t cache) {
  const std::string dir = WorkDir();
  if (side == "engine") return std::make_unique<EngineStore>(dir + "/rbdata", cache);
  if (side == "sqlite") return std::make_unique<SqliteStore>(dir + "/rbdata.sqlite", cache);
  return std::make_unique<LmdbStore>(dir + "/rbdata.lmdb");
}

// One round of one side: a new store, then the phases, each timed on its
// own; the close (SQLite's and LMDB's commit, the engine's write-back of
// its cached pages) is timed apart from the mix it follows.  Figures are
// µs per item, the close in ms.
void RunRound(const std::string& side, int64_t n, int64_t cache, const std::string& tag,
              Rounds& rounds) {
  // ParseOptions keeps n at 10 or more, so m is at least 1 and the mix figure below never divides
  // by zero.
  const int64_t m = n / 10;
  std::unique_ptr<Store> s = MakeStore(side, cache);
  const double t0 = Now();
  for (int64_t i = 0; i < n; ++i) s->Insert(static_cast<uint64_t>(i));
  const double t1 = Now();
  // The fixed seed gives each side and round the same sequence of lookups.
  std::mt19937_64 rng(42);
  for (int i = 0; i < kLookups; ++i) s->FindRead(rng() % static_cast<uint64_t>(n));
  const double t2 = Now();
  const int64_t count = s->Scan(1) + s->Scan(2);
  const double t3 = Now();
  // The scans stop at any status but success, so this check is what tells a complete scan from one
  // cut short: for n = 10,000 it expects 20,000 entries.
  if (count != 2 * n) {
    std::fprintf(stderr, "isam_bench: %s scanned %lld entries, not %lld\n", side.c_str(),
                 static_cast<long long>(count), static_cast<long long>(2 * n));
    std::exit(1);
  }
  // Remove every tenth old record, each followed by a new one.
  for (int64_t j = 0; j < m; ++j) {
    // For n = 10,000 this removes 0, 10, up to 9,990 and inserts 10,000 to 10,999, so no record is
    // removed twice and no new number collides with an old one.
    s->Remove(static_cast<uint64_t>(j * 10));
    s->Insert(static_cast<uint64_t>(n + j));
  }
  const double t4 = Now();
  s->Finish();
  const double t5 = Now();
  // Destroyed after the last clock reading, so that deleting LMDB's directory is not counted in
  // its close.
  s.reset();
  rounds.Add("insert/" + tag, side, (t1 - t0) * 1e6 / static_cast<double>(n));
  rounds.Add("find/" + tag, side, (t2 - t1) * 1e6 / kLookups);
  rounds.Add("scan/" + tag, side, (t3 - t2) * 1e6 / static_cast<double>(2 * n));
  // A remove and an insert count as one item each, hence 2 * m.
  rounds.Add("mix/" + tag, side, (t4 - t3) * 1e6 / static_cast<double>(2 * m));
  rounds.Add("close/" + tag, side, (t5 - t4) * 1e3);
}

struct Options {
  int rounds = 5;
  std::vector<int64_t> sizes = {10000, 100000};
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--isam_big") == 0) {
      // Options apply from left to right: --n replaces the list, so --isam_big adds its size only
      // when it comes after --n.
      o.sizes.push_back(1000000);
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      // Text that is not a number reads as 0 and becomes 1 round.
      o.rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--n=", 4) == 0) {
      o.sizes = {std::max<int64_t>(10, std::atoll(argv[i] + 4))};
    } else {
      std::fprintf(stderr,
                   "usage: isam_bench [--rounds=R] [--n=N | --isam_big]\n"
                   "  R rounds (default 5) of N = 10,000 and 100,000 records\n");
      std::exit(2);
    }
  }
  return o;
}

void Run(const Options& o) {
  Rounds rounds;
  RatioLines ratios;
  for (int64_t n : o.sizes) {
    // Covers the n records plus the n / 10 new ones of the mix, 11,000 for n = 10,000. It runs
    // before any store of this size exists, because growing the workload can move records that
    // stores point to.
    PrepareWorkload(static_cast<uint64_t>(n + n / 10));
    for (int64_t cache : {kDoorCache, kLargeCache}) {
      const std::string tag = "N:" + std::to_string(n) + "/cache:" +
                              (cache == kDoorCache ? "door" : "large");
      std::vector<std::string> sides = {"engine", "sqlite"};
      if (cache == kLargeCache) sides.push_back("lmdb");
      for (int r = 0; r < o.rounds; ++r) {
        // The sides take turns going first.
        std::rotate(sides.begin(), sides.begin() + 1, sides.end());
        // The rotation also happens before the first round, so three sides run as sqlite, lmdb,
        // engine, then lmdb, engine, sqlite, then engine, sqlite, lmdb.
        for (const std::string& side : sides) RunRound(side, n, cache, tag, rounds);
      }
      for (const char* phase : {"insert", "find", "scan", "mix", "close"}) {
        const std::string what = std::string(phase) + "/" + tag;
        // The list is still in its last rotated order, so the engine is skipped by name, not by
        // position.
        for (const std::string& peer : sides)
          if (peer != "engine") ratios.Add(what + "/vs:" + peer, rounds.Ratios(what, "engine", peer));
      }
    }
  }
  std::printf("median (lowest-highest) of %d rounds; us per item, close in ms\n", o.rounds);
  rounds.PrintFigures("");
  std::printf("\nengine throughput / peer's, per round (above 1: the engine is faster)\n");
  ratios.Print();
}

}  // namespace
}  // namespace rbbench

int main(int argc, char** argv) {
  const rbbench::Options o = rbbench::ParseOptions(argc, argv);
  // The engine is started before Run makes the first store.
  isam::EngineStart();
  rbbench::Run(o);
  isam::ReleasePageCache();
  std::filesystem::remove_all(rbbench::WorkDir());
  return 0;
}
