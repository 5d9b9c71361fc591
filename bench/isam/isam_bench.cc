// The RBDATA workload on the keyed-record engine and, in the same run, on
// SQLite and, with the large cache, on LMDB, each set up as its own users
// would for the promise the engine gives here; prints each side's median and
// spread, its memory and its syncs, and the engine/peer ratio of each case.
//
//   isam_bench                 R rounds of N = 10,000 and 100,000
//   isam_bench --big           also N = 1,000,000
//   isam_bench --n=N           N records only
//   isam_bench --rounds=R      R rounds (default 5)
//
// Phases per round, N and cache: insert N records with both keys; 100,000
// random FindExact + ReadRecord on key 1; a full StepNext scan of each key;
// N / 10 removes each followed by an insert; the commits and the close on
// their own.  The records and their keys are made before any clock starts,
// once, and both sides store the same bytes.  Caches: the door's 25,000
// bytes (SQLite: 24 KiB), and 256 MB on both sides.
//
// The same promise on every side: nothing is synced (each side's syncs are
// counted and printed); a stop of the program before the close may leave
// the store to be built again from its rows.
//   engine  a single-user set opened exclusive: changes reach the files at
//           the write-back (the close); after a kill the set's modified mark
//           says that it must be rebuilt (CVTRB), and the changes since the
//           last write-back may be lost.
//   SQLite  journal_mode=OFF, synchronous=OFF, one transaction from the
//           create to the close: after a kill inside it the database may be
//           damaged and is made again.
//   LMDB    MDB_NOSYNC: a transaction per phase (inserts, then the mix),
//           committed before the reads, which run in read-only transactions;
//           a kill keeps what was committed, a power loss may lose it.
// Across a kill LMDB thus keeps its committed phases, which the other two
// do not promise; none of the three promises anything across a power loss.
//
// Each side runs each round in a process of its own (bench/child_run.h),
// which gives its peak resident memory above the rows all sides share.  In
// each round the sides run one after the other, taking turns to go first.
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
#include "bench/child_run.h"
#include "bench/scratch_dir.h"
#include "bench/sync_count.h"
#include "common/program_info.h"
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

class Store {
 public:
  virtual ~Store() = default;
  virtual void Insert(uint64_t i) = 0;
  virtual void FindRead(uint64_t i) = 0;
  virtual int64_t Scan(int key) = 0;
  virtual void Remove(uint64_t i) = 0;
  // The end of a phase of changes before reads: LMDB commits its write
  // transaction here; the engine and SQLite keep theirs open to the close.
  virtual void Commit() {}
  virtual void Finish() = 0;
};

void Die(const char* what, uint16_t error = 0) {
  std::fprintf(stderr, "isam_bench: %s failed (engine error %u)\n", what, error);
  std::exit(1);
}

void Check(isam::Status s, const char* what) {
  if (!s.Ok()) Die(what, s.Error());
}

class EngineStore final : public Store {
 public:
  EngineStore(const std::string& name, int64_t cacheBytes) {
    isam::ReleasePageCache();
    plat::SetMemoryBudget(static_cast<uint64_t>(cacheBytes));
    Check(isam::ReservePageCache(0), "ReservePageCache");
    isam::KeySpecs keys{};
    keys[0] = {kPhoneKeyLength, 0};
    keys[1] = {kNameKeyLength, 1};
    Check(isam::CreateFileSet(fs_, name, kRecordLength, 2, keys), "CreateFileSet");
  }
  ~EngineStore() override { Finish(); }
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    isam::RecNo n = 0;
    Check(isam::InsertRecord(fs_, n, r.bytes.data()), "insert");
    Check(isam::InsertKey(fs_, 1, n, r.PhoneKey()), "insert");
    Check(isam::InsertKey(fs_, 2, n, r.NameKey()), "insert");
    if (recs_.size() <= i) recs_.resize(i + 1, 0);
    recs_[i] = n;
  }
  void FindRead(uint64_t i) override {
    const Rec& r = Workload(i);
    isam::RecNo n = 0;
    Check(isam::FindExact(fs_, 1, n, r.PhoneKey()), "find");
    Check(isam::ReadRecord(fs_, n, buf_.data()), "find");
    benchmark::DoNotOptimize(buf_.data());
  }
  int64_t Scan(int key) override {
    int64_t count = 0;
    isam::RecNo n = 0;
    Check(isam::ResetCursor(fs_, key), "scan");
    while (isam::StepNext(fs_, key, n, key_).Ok()) ++count;
    return count;
  }
  void Remove(uint64_t i) override {
    const Rec& r = Workload(i);
    const isam::RecNo n = recs_[i];
    Check(isam::RemoveKey(fs_, 1, n, r.PhoneKey()), "remove");
    Check(isam::RemoveKey(fs_, 2, n, r.NameKey()), "remove");
    Check(isam::RemoveRecord(fs_, n), "remove");
  }
  void Finish() override {
    if (fs_ != nullptr) Check(isam::CloseFileSet(fs_), "close");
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
// host's page cache holds its map), set up as its users would for this
// data: the records keyed by their number (MDB_INTEGERKEY, appended in
// number order: MDB_APPEND), a unique phone table, and a name table whose
// duplicates are the record numbers in order (MDB_DUPSORT, MDB_DUPFIXED,
// MDB_INTEGERDUP); no sync.  Changes run in a write transaction that
// Commit() and Finish() commit, reads in a read-only one.
class LmdbStore final : public Store {
 public:
  explicit LmdbStore(const std::string& dir) : dir_(dir) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Check(mdb_env_create(&env_), "mdb_env_create");
    Check(mdb_env_set_mapsize(env_, size_t{4} << 30), "mdb_env_set_mapsize");
    Check(mdb_env_set_maxdbs(env_, 3), "mdb_env_set_maxdbs");
    Check(mdb_env_open(env_, dir_.c_str(), MDB_NOSYNC, 0644), "mdb_env_open");
    MDB_txn* t = Writer();
    Check(mdb_dbi_open(t, "rec", MDB_CREATE | MDB_INTEGERKEY, &rec_), "mdb_dbi_open");
    Check(mdb_dbi_open(t, "phone", MDB_CREATE, &phone_), "mdb_dbi_open");
    Check(mdb_dbi_open(t, "name", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP,
                       &name_),
          "mdb_dbi_open");
  }
  ~LmdbStore() override {
    Finish();
    std::filesystem::remove_all(dir_);
  }
  void Insert(uint64_t i) override {
    const Rec& r = Workload(i);
    MDB_txn* t = Writer();
    size_t id = i + 1;
    MDB_val k{sizeof id, &id}, v{kRecordLength, const_cast<uint8_t*>(r.bytes.data())};
    Check(mdb_put(t, rec_, &k, &v, MDB_APPEND), "mdb_put rec");
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())}, iv{sizeof id, &id};
    Check(mdb_put(t, phone_, &pk, &iv, MDB_NOOVERWRITE), "mdb_put phone");
    MDB_val nk{kNameKeyLength, const_cast<char*>(r.name.data())};
    Check(mdb_put(t, name_, &nk, &iv, 0), "mdb_put name");
  }
  void FindRead(uint64_t i) override {
    const Rec& r = Workload(i);
    MDB_txn* t = Reader();
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())}, id{}, rec{};
    Check(mdb_get(t, phone_, &pk, &id), "mdb_get phone");
    Check(mdb_get(t, rec_, &id, &rec), "mdb_get rec");
    std::memcpy(buf_.data(), rec.mv_data, kRecordLength);
    benchmark::DoNotOptimize(buf_.data());
  }
  int64_t Scan(int key) override {
    MDB_cursor* c = nullptr;
    Check(mdb_cursor_open(Reader(), key == 1 ? phone_ : name_, &c), "mdb_cursor_open");
    int64_t count = 0;
    MDB_val k{}, v{};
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
    MDB_txn* t = Writer();
    size_t id = i + 1;
    MDB_val k{sizeof id, &id};
    Check(mdb_del(t, rec_, &k, nullptr), "mdb_del rec");
    MDB_val pk{kPhoneKeyLength, const_cast<char*>(r.phone.data())};
    Check(mdb_del(t, phone_, &pk, nullptr), "mdb_del phone");
    MDB_val nk{kNameKeyLength, const_cast<char*>(r.name.data())}, iv{sizeof id, &id};
    Check(mdb_del(t, name_, &nk, &iv), "mdb_del name");
  }
  void Commit() override {
    if (write_ != nullptr) Check(mdb_txn_commit(write_), "mdb_txn_commit");
    write_ = nullptr;
  }
  void Finish() override {
    if (env_ == nullptr) return;
    EndReads();
    Commit();
    mdb_env_close(env_);
    env_ = nullptr;
  }

 private:
  static void Check(int rc, const char* what) {
    if (rc == 0) return;
    std::fprintf(stderr, "isam_bench: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
  MDB_txn* Writer() {
    EndReads();
    if (write_ == nullptr) Check(mdb_txn_begin(env_, nullptr, 0, &write_), "mdb_txn_begin");
    return write_;
  }
  MDB_txn* Reader() {
    if (write_ != nullptr) {
      std::fprintf(stderr, "isam_bench: LMDB read inside a write transaction\n");
      std::exit(1);
    }
    if (read_ == nullptr) Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "mdb_txn_begin");
    return read_;
  }
  void EndReads() {
    if (read_ != nullptr) mdb_txn_abort(read_);
    read_ = nullptr;
  }
  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_txn* write_ = nullptr;
  MDB_txn* read_ = nullptr;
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

// One round of one side's figures: µs per item, the commits and the
// close in ms, the syncs the side asked for.
struct RoundFigures {
  double insert = 0, find = 0, scan = 0, mix = 0, close = 0;
  uint64_t syncs = 0;
};

// One round of one side (in the child that RunInChild starts): a new store,
// then the phases, each timed on its own.  What makes changes reach the
// files (LMDB's commits after the inserts and after the mix, SQLite's
// commit, the engine's write-back of its cached pages, each side's close)
// is timed apart as the close.
RoundFigures RunRound(const std::string& side, int64_t n, int64_t cache) {
  const int64_t m = n / 10;
  const uint64_t syncs0 = SyncCount();
  std::unique_ptr<Store> s = MakeStore(side, cache);
  const double t0 = Now();
  for (int64_t i = 0; i < n; ++i) s->Insert(static_cast<uint64_t>(i));
  const double t1 = Now();
  s->Commit();
  const double t1c = Now();
  std::mt19937_64 rng(42);
  for (int i = 0; i < kLookups; ++i) s->FindRead(rng() % static_cast<uint64_t>(n));
  const double t2 = Now();
  const int64_t count = s->Scan(1) + s->Scan(2);
  const double t3 = Now();
  if (count != 2 * n) {
    std::fprintf(stderr, "isam_bench: %s scanned %lld entries, not %lld\n", side.c_str(),
                 static_cast<long long>(count), static_cast<long long>(2 * n));
    std::exit(1);
  }
  // Remove every tenth old record, each followed by a new one.
  for (int64_t j = 0; j < m; ++j) {
    s->Remove(static_cast<uint64_t>(j * 10));
    s->Insert(static_cast<uint64_t>(n + j));
  }
  const double t4 = Now();
  s->Finish();
  const double t5 = Now();
  s.reset();
  RoundFigures f;
  f.insert = (t1 - t0) * 1e6 / static_cast<double>(n);
  f.find = (t2 - t1c) * 1e6 / kLookups;
  f.scan = (t3 - t2) * 1e6 / static_cast<double>(2 * n);
  f.mix = (t4 - t3) * 1e6 / static_cast<double>(2 * m);
  f.close = (t5 - t4 + t1c - t1) * 1e3;
  f.syncs = SyncCount() - syncs0;
  return f;
}

struct Options {
  int rounds = 5;
  std::vector<int64_t> sizes = {10000, 100000};
  std::string sides = ",engine,sqlite,lmdb,";  // which sides run (a profile: one)
  std::vector<int64_t> caches = {kDoorCache, kLargeCache};
};

constexpr const char* kUsage =
    "usage: isam_bench [--rounds=R] [--n=N | --big] [--sides=engine,sqlite,lmdb]\n"
    "                  [--cache=door|large]\n"
    "  R rounds (default 5) of the RBDATA workload on the engine, SQLite and LMDB,\n"
    "  N = 10,000 and 100,000 records (--big: also 1,000,000; --n: N alone);\n"
    "  --sides, --cache: only those (e.g. --sides=engine --cache=large under a\n"
    "  profiler)\n";

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--big") == 0) {
      o.sizes.push_back(1000000);
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      o.rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strcmp(argv[i], "--cache=door") == 0) {
      o.caches = {kDoorCache};
    } else if (std::strcmp(argv[i], "--cache=large") == 0) {
      o.caches = {kLargeCache};
    } else if (std::strncmp(argv[i], "--sides=", 8) == 0) {
      o.sides = std::string(",") + (argv[i] + 8) + ",";
    } else if (std::strncmp(argv[i], "--n=", 4) == 0) {
      o.sizes = {std::max<int64_t>(10, std::atoll(argv[i] + 4))};
    } else {
      std::fputs(kUsage, stderr);
      std::exit(2);
    }
  }
  return o;
}

// Per round, the smaller of the peers' own memory over the engine's (above
// 1: the engine takes less).
std::vector<double> MemoryRatios(const Rounds& rounds, const std::string& what) {
  const std::vector<double>& ours = rounds.Of(what, "engine");
  const std::vector<double>& sqlite = rounds.Of(what, "sqlite");
  const std::vector<double>& lmdb = rounds.Of(what, "lmdb");
  std::vector<double> r;
  for (size_t i = 0; i < ours.size() && i < sqlite.size() && i < lmdb.size(); ++i)
    if (ours[i] > 0) r.push_back(std::min(sqlite[i], lmdb[i]) / ours[i]);
  return r;
}

void Run(const Options& o) {
  Rounds rounds;
  RatioLines ratios;
  PrepareWorkload(static_cast<uint64_t>(o.sizes.back() + o.sizes.back() / 10));
  for (int64_t n : o.sizes) {
    for (int64_t cache : o.caches) {
      const std::string tag = "N:" + std::to_string(n) + "/cache:" +
                              (cache == kDoorCache ? "door" : "large");
      std::vector<std::string> sides;
      for (const char* side : {"engine", "sqlite", "lmdb"}) {
        if (o.sides.find(std::string(",") + side + ",") == std::string::npos) continue;
        if (cache == kLargeCache || std::strcmp(side, "lmdb") != 0) sides.push_back(side);
      }
      if (sides.empty()) continue;
      for (int r = 0; r < o.rounds; ++r) {
        // The sides take turns going first.
        std::rotate(sides.begin(), sides.begin() + 1, sides.end());
        for (const std::string& side : sides) {
          ChildMemory mem;
          const RoundFigures f = RunInChild<RoundFigures>(
              "isam_bench", &mem, [&](RoundFigures& out) { out = RunRound(side, n, cache); });
          rounds.Add("insert/" + tag, side, f.insert);
          rounds.Add("find/" + tag, side, f.find);
          rounds.Add("scan/" + tag, side, f.scan);
          rounds.Add("mix/" + tag, side, f.mix);
          rounds.Add("close/" + tag, side, f.close);
          rounds.Add("syncs/" + tag, side, static_cast<double>(f.syncs));
          rounds.Add("mem-mib/" + tag, side, mem.OwnMiB());
          rounds.Add("rss-mib/" + tag, side, mem.peakMiB);
        }
      }
      for (const char* phase : {"insert", "find", "scan", "mix", "close"}) {
        const std::string what = std::string(phase) + "/" + tag;
        for (const std::string& peer : sides)
          if (peer != "engine") ratios.Add(what + "/vs:" + peer, rounds.Ratios(what, "engine", peer));
      }
      if (cache == kLargeCache)
        ratios.Add("mem/" + tag + "/vs:smaller-peer", MemoryRatios(rounds, "mem-mib/" + tag));
    }
  }
  std::printf("median (lowest-highest) of %d rounds; us per item, close (commits and close) in ms;\n"
              "syncs: fdatasync and fsync calls of the whole round; mem-mib: peak resident memory\n"
              "above the rows all sides share (rss-mib: the whole peak), MiB\n",
              o.rounds);
  rounds.PrintFigures("");
  std::printf("\nengine throughput / peer's, per round (above 1: the engine is faster);\n"
              "mem: the smaller peer's memory / the engine's (above 1: the engine takes less)\n");
  ratios.Print();
}

}  // namespace
}  // namespace rbbench

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "isam_bench", rbbench::kUsage)) return 0;
  const rbbench::Options o = rbbench::ParseOptions(argc, argv);
  isam::EngineStart();
  rbbench::WorkDir();  // made once, before the children that use it
  rbbench::Run(o);
  std::filesystem::remove_all(rbbench::WorkDir());
  return 0;
}
