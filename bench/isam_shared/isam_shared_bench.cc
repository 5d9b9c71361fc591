// Benchmarks of the keyed-record engine's shared work, each beside SQLite
// doing the same work with the same promise in the same round
// (bench/bench_ratio.h); every side's fdatasync and fsync calls are counted
// (bench/sync_count.h) and printed with its figures:
//
//   rebuild       RebuildFileSet as CVTRB runs it (its converter and key
//                 builder, screen lines formatted and dropped) on N old
//                 57-byte records, at the memory budget the program starts
//                 with (RB_MEMORY, by default a door's free memory) and at a
//                 large one (256 MB); it syncs nothing
//   sqlite-load   the same rows, made before the clock starts, into a table
//                 in one transaction, then the unique phone index and the
//                 name index; journal_mode=OFF, synchronous=OFF (nothing
//                 synced, as the rebuild), a cache of the engine's budget
//                 (the program's budget, or 256 MB).  A stop of either
//                 leaves its result to be made again from its source (CVTRB
//                 finishes a rebuild it was stopped in)
//   door-append   the door's RBDATA append as a run makes it (LockFileSet,
//                 AppendVerified: the number looked up under the lock, then
//                 the record and both keys as one unit; UnlockFileSet), on a
//                 journaled set, each append in a lock period of its own:
//       net:on    the network on, as on a node: no sync; a kill at any
//                 point leaves the append whole or not there (the journal),
//                 a power loss may leave the set to be rebuilt
//       durable   single user (network off): the journal, then the data and
//                 index files, then the journal's cut committed to disk in
//                 each unit: an append reported done survives a power loss
//   sqlite-wal    one INSERT (the row and both indexes; the unique index
//                 refuses a number that is there), its own transaction, in
//                 WAL mode, the rows made before the clock starts:
//       normal    synchronous=NORMAL, beside net:on: a kill loses nothing
//                 committed; a power loss may lose the last transactions,
//                 the database stays whole
//       full      synchronous=FULL, beside durable: a committed row
//                 survives a power loss
//
//   isam_shared_bench [--rounds=R] [--big] [--case=rebuild|append]
//                 R rounds (default 5) of N = 100,000 (--big: also
//                 1,000,000), 2,000 appends on the network and 200 durable
//                 ones; --case: the rebuild or the appends only
//
// Ratios are engine records per second / SQLite's.  Files go to a temporary
// directory ($TMPDIR).
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/scratch_dir.h"
#include "bench/sync_count.h"
#include "common/program_info.h"
#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "isam/rebuild.h"
#include "isam/shared/shared.h"
#include "platform/memory.h"

namespace {

using rbbench::MakeScratchDir;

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

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    std::exit(1);
  }
}

// error: the engine's error number, 0 for a failure of SQLite's.
void Die(const char* what, uint16_t error = 0) {
  if (error != 0) {
    std::fprintf(stderr, "isam_shared_bench: %s failed (engine error %u)\n", what, error);
  } else {
    std::fprintf(stderr, "isam_shared_bench: %s failed\n", what);
  }
  std::exit(1);
}

// Seconds and syncs of one timed stretch.
struct Timed {
  double sec = 0;
  uint64_t syncs = 0;
};

class Stopwatch {
 public:
  Stopwatch() : t0_(rbbench::Now()), s0_(rbbench::SyncCount()) {}
  Timed Stop() const { return {rbbench::Now() - t0_, rbbench::SyncCount() - s0_}; }

 private:
  double t0_;
  uint64_t s0_;
};

void Check(isam::Status s, const char* what) {
  if (!s.Ok()) Die(what, s.Error());
}

// One rebuild of n old records with the page cache CVTRB reserves from a
// budget of `budget` bytes.
Timed Rebuild(int64_t n, uint64_t budget) {
  const std::string dir = MakeScratchDir("rebuild");
  const std::string name = dir + "/RBDATA";
  const cvtrb::LineOut drop = [](std::string_view) {};
  WriteOldFile(dir + "/RBDATA.DAT", n);
  plat::SetMemoryBudget(budget);
  Check(isam::ReservePageCache(cvtrb::kCacheReserve), "ReservePageCache");
  const Stopwatch clock;
  const isam::Status rebuilt = isam::RebuildFileSet(
      name, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs(), rb::kRbdataOldRecLen,
      [&](const uint8_t* r, int k) { return cvtrb::EntryKey(r, k, drop); },
      [&](const uint8_t* o, uint8_t* w) { return cvtrb::OldToNew(o, w, drop); });
  const Timed t = clock.Stop();
  Check(rebuilt, "RebuildFileSet");
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
  return t;
}

// The phone numbers and names of rows 0..count-1, made before a clock starts.
struct Rows {
  std::vector<std::string> phones, names;
  explicit Rows(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      phones.push_back(PhoneOf(i));
      names.push_back(NameOf(i));
    }
  }
};

// The same rows into SQLite, then both indexes, with a page cache of
// cacheBytes; the open and close apart.
Timed SqliteLoad(const Rows& rows, uint64_t cacheBytes) {
  const std::string dir = MakeScratchDir("sqlite");
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/rbdata.db").c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA journal_mode=OFF");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, ("PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024)).c_str());
  const Stopwatch clock;
  Exec(db, "CREATE TABLE rbdata(phone TEXT, name TEXT, count INTEGER, verified INTEGER)");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rbdata VALUES(?1, ?2, 1, 0)", -1, &ins, nullptr);
  for (size_t i = 0; i < rows.phones.size(); ++i) {
    sqlite3_bind_text(ins, 1, rows.phones[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, rows.names[i].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Die("sqlite load");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  Exec(db, "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone)");
  Exec(db, "CREATE INDEX rbdata_name ON rbdata(name)");
  const Timed t = clock.Stop();
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
  return t;
}

// A new RBDATA in dir, opened journaled as a node opens it (the page cache
// and the network started first; network off: a single-user run).
isam::FileSet NewJournaledRbdata(const std::string& dir, bool network) {
  Check(isam::ReservePageCache(cvtrb::kCacheReserve), "ReservePageCache");
  isam::SetNetKind(network ? isam::NetKind::NetStation : isam::NetKind::NetNone);
  isam::SetStationNumber(1);
  Check(isam::NetStart(network), "NetStart");
  isam::FileSet fs = nullptr;
  Check(isam::CreateSharedFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                  rb::RbdataKeySpecs()),
        "create");
  Check(isam::CloseSharedFileSet(fs), "close");
  Check(isam::OpenJournaledFileSet(fs, dir + "/RBDATA"), "journaled open");
  return fs;
}

// The rows' appends as the door makes them, each in a write-lock period of
// its own, on a new journaled set; the open and close apart.
Timed DoorAppends(const Rows& rows, bool network) {
  const std::string dir = MakeScratchDir("append");
  isam::FileSet fs = NewJournaledRbdata(dir, network);
  const Stopwatch clock;
  for (size_t i = 0; i < rows.phones.size(); ++i) {
    Check(rb::AppendVerified(fs, rows.phones[i], rows.names[i], 1, rb::RbdataOutput{}),
          "door append");
    Check(isam::UnlockFileSet(fs), "unlock after an append");
  }
  const Timed t = clock.Stop();
  Check(isam::CloseSharedFileSet(fs), "close");
  isam::NetStop();
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
  return t;
}

// The rows' INSERTs, each its own transaction, WAL at the given
// synchronous level; the open, schema and close apart.
Timed SqliteWalInserts(const Rows& rows, const char* synchronous) {
  const std::string dir = MakeScratchDir("wal");
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/rbdata.db").c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
  Exec(db, "CREATE TABLE rbdata(phone TEXT, name TEXT, count INTEGER, verified INTEGER)");
  Exec(db, "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone)");
  Exec(db, "CREATE INDEX rbdata_name ON rbdata(name)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rbdata VALUES(?1, ?2, 1, 0)", -1, &ins, nullptr);
  const Stopwatch clock;
  for (size_t i = 0; i < rows.phones.size(); ++i) {
    sqlite3_bind_text(ins, 1, rows.phones[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, rows.names[i].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Die("sqlite insert");
    sqlite3_reset(ins);
  }
  const Timed t = clock.Stop();
  sqlite3_finalize(ins);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
  return t;
}

constexpr uint64_t kLargeBudget = 256ull << 20;
constexpr int kNetworkAppends = 2000;
constexpr int kDurableAppends = 200;  // each one synced to the disk

// Adds one side's figure of a case: µs per item and syncs per item.
void AddTimed(rbbench::Rounds& rounds, const std::string& what, const std::string& side,
              const Timed& t, int64_t items) {
  const auto count = static_cast<double>(items);
  rounds.Add(what, side, t.sec * 1e6 / count);
  rounds.Add("syncs-per-item/" + what, side, static_cast<double>(t.syncs) / count);
}

// Which cases a run times: --case=rebuild or --case=append (one of them
// under a profiler), both by default.
struct Cases {
  bool rebuild = true;
  bool append = true;
};

void Run(int roundsWanted, const std::vector<int64_t>& sizes, Cases only) {
  const uint64_t startBudget = plat::MemoryBudget();
  rbbench::Rounds rounds;
  rbbench::RatioLines ratios;
  for (int64_t n : only.rebuild ? sizes : std::vector<int64_t>{}) {
    const Rows rows(n);
    for (const auto& [budget, bytes] :
         {std::pair<const char*, uint64_t>{"default", startBudget}, {"large", kLargeBudget}}) {
      const std::string what = "rebuild/N:" + std::to_string(n) + "/budget:" + budget;
      for (int r = 0; r < roundsWanted; ++r) {
        // Alternate which side goes first.
        if (r % 2 == 0) AddTimed(rounds, what, "sqlite-load", SqliteLoad(rows, bytes), n);
        AddTimed(rounds, what, "engine", Rebuild(n, bytes), n);
        if (r % 2 == 1) AddTimed(rounds, what, "sqlite-load", SqliteLoad(rows, bytes), n);
      }
      ratios.Add(what + "/vs:sqlite-load", rounds.Ratios(what, "engine", "sqlite-load"));
    }
    plat::SetMemoryBudget(startBudget);
  }
  struct Append {
    const char* what;
    bool network;
    int count;
    const char* peer;
    const char* synchronous;
    const char* ratio;
  };
  const Append appends[] = {
      {"door-append/net:on", true, kNetworkAppends, "sqlite-wal-normal", "NORMAL",
       "door-append/net:on/vs:sqlite-wal"},
      {"door-append/durable", false, kDurableAppends, "sqlite-wal-full", "FULL",
       "door-append/durable/vs:sqlite-wal-full"},
  };
  for (const Append& a : appends) {
    if (!only.append) break;
    const Rows rows(a.count);
    for (int r = 0; r < roundsWanted; ++r) {
      if (r % 2 == 0) AddTimed(rounds, a.what, a.peer, SqliteWalInserts(rows, a.synchronous), a.count);
      AddTimed(rounds, a.what, "engine", DoorAppends(rows, a.network), a.count);
      if (r % 2 == 1) AddTimed(rounds, a.what, a.peer, SqliteWalInserts(rows, a.synchronous), a.count);
    }
    ratios.Add(a.ratio, rounds.Ratios(a.what, "engine", a.peer));
  }
  std::printf("median (lowest-highest) of %d rounds; us per record; syncs-per-item: the\n"
              "fdatasync and fsync calls per record\n",
              roundsWanted);
  rounds.PrintFigures("");
  std::printf("\nengine throughput / SQLite's, per round (above 1: the engine is faster)\n");
  ratios.Print();
}

constexpr const char* kUsage =
    "usage: isam_shared_bench [--rounds=R] [--big] [--case=rebuild|append]\n"
    "  R rounds (default 5) of RebuildFileSet against an SQLite load (N = 100,000;\n"
    "  --big: also 1,000,000) and of the door's RBDATA append against SQLite in WAL\n"
    "  mode, journaled on the network and durable; --case: one of the two only\n";

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "isam_shared_bench", kUsage)) return 0;
  int rounds = 5;
  std::vector<int64_t> sizes = {100000};
  Cases only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--big") == 0) {
      sizes.push_back(1000000);
    } else if (std::strcmp(argv[i], "--case=rebuild") == 0) {
      only.append = false;
    } else if (std::strcmp(argv[i], "--case=append") == 0) {
      only.rebuild = false;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  isam::EngineStart();
  Run(rounds, sizes, only);
  return 0;
}
