// Benchmarks of the keyed-record engine's shared work, each beside SQLite
// doing the same work in the same round (bench/bench_ratio.h):
//
//   rebuild       RebuildFileSet as CVTRB runs it (its converter and key
//                 builder, screen lines formatted and dropped) on N old
//                 57-byte records, at the memory budget the program starts
//                 with (RB_MEMORY, by default a door's free memory) and at a
//                 large one (256 MB)
//   sqlite load   the same rows into a table, then the unique phone index
//                 and the name index
//   journaled     one journaled InsertRecord + two InsertKey inside a held
//                 write lock, network on (no commits) and off (single-user:
//                 journal and files committed to disk); the unlock and
//                 close are timed apart
//   door-append   the door's RBDATA append as a run makes it: LockFileSet,
//                 AppendVerified (the number looked up under the lock, the
//                 record and both keys), UnlockFileSet, network on
//   sqlite wal    one INSERT in its own transaction, WAL journal,
//                 synchronous=NORMAL
//
//   isam_shared_bench [--rounds=R] [--big]   R rounds (default 5) of
//                 N = 100,000 (--big: also 1,000,000) and 2,000 inserts
//                 (200 with the network off)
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
#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "isam/rebuild.h"
#include "isam/shared.h"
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

void Die(const char* what) {
  std::fprintf(stderr, "isam_shared_bench: %s failed (engine error %u)\n", what,
               isam::EngineError);
  std::exit(1);
}

// One rebuild of n old records with the page cache CVTRB reserves from a
// budget of `budget` bytes; seconds.
double Rebuild(int64_t n, uint64_t budget) {
  const std::string dir = MakeScratchDir("rebuild");
  const std::string name = dir + "/RBDATA";
  const cvtrb::LineOut drop = [](std::string_view) {};
  WriteOldFile(dir + "/RBDATA.DAT", n);
  plat::SetMemoryBudget(budget);
  isam::ReservePageCache(cvtrb::kCacheReserve);
  if (!isam::EngineOK) Die("ReservePageCache");
  const double t0 = rbbench::Now();
  isam::RebuildFileSet(
      name, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs(), rb::kRbdataOldRecLen,
      [&](const uint8_t* r, int k) { return cvtrb::ENTRYKEY(r, k, drop); },
      [&](const uint8_t* o, uint8_t* w) { return cvtrb::OLDTONEW(o, w, drop); });
  const double t1 = rbbench::Now();
  if (!isam::EngineOK) Die("RebuildFileSet");
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
  return t1 - t0;
}

// The same rows into SQLite, then both indexes; seconds (open and close
// apart).
double SqliteLoad(int64_t n) {
  const std::string dir = MakeScratchDir("sqlite");
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/rbdata.db").c_str(), &db);
  const double t0 = rbbench::Now();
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
  const double t1 = rbbench::Now();
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
  return t1 - t0;
}

// The phone numbers and names of rows 0..count-1.
std::pair<std::vector<std::string>, std::vector<std::string>> Rows(int count) {
  std::vector<std::string> phones, names;
  for (int i = 0; i < count; ++i) {
    phones.push_back(PhoneOf(i));
    names.push_back(NameOf(i));
  }
  return {phones, names};
}

// A new RBDATA in dir, opened journaled as a node opens it (the page cache
// and the network started first).
isam::FileSet NewJournaledRbdata(const std::string& dir, bool network) {
  isam::ReservePageCache(cvtrb::kCacheReserve);
  isam::SetNetKind(network ? isam::NetKind::NetStation : isam::NetKind::NetNone);
  isam::SetStationNumber(1);
  isam::NetStart(network);
  isam::FileSet fs = nullptr;
  isam::CreateSharedFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                            rb::RbdataKeySpecs());
  isam::CloseSharedFileSet(fs);
  isam::OpenJournaledFileSet(fs, dir + "/RBDATA");
  if (!isam::EngineOK) Die("journaled open");
  return fs;
}

// count journaled inserts with both keys in one held write lock on a new
// shared set; seconds for the inserts, *closing for the unlock and close.
double JournaledInserts(bool network, int count, double* closing) {
  const std::string dir = MakeScratchDir("journal");
  isam::FileSet fs = NewJournaledRbdata(dir, network);
  isam::LockFileSet(fs);
  if (!isam::EngineOK) Die("journaled open");
  std::vector<rb::RbdataBytes> recs;
  std::vector<rb::RBDATAREC> src(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    src[static_cast<size_t>(i)].PHONENUMBER = PhoneOf(i);
    src[static_cast<size_t>(i)].NAME = NameOf(i);
    src[static_cast<size_t>(i)].COUNT = 1;
    recs.push_back(rb::EncodeRbdata(src[static_cast<size_t>(i)]));
  }
  const double t0 = rbbench::Now();
  for (int i = 0; i < count; ++i) {
    const rb::RBDATAREC& r = src[static_cast<size_t>(i)];
    isam::RecNo n = 0;
    isam::InsertRecord(fs, n, recs[static_cast<size_t>(i)].data());
    isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
    isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME));
    if (!isam::EngineOK) Die("journaled insert");
  }
  const double t1 = rbbench::Now();
  isam::UnlockFileSet(fs);
  isam::CloseSharedFileSet(fs);
  *closing = rbbench::Now() - t1;
  isam::NetStop();
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
  return t1 - t0;
}

// count appends as the door makes them, each in its own write-lock period,
// on a new journaled set with the network on; seconds for the appends.
double DoorAppends(int count) {
  const std::string dir = MakeScratchDir("append");
  isam::FileSet fs = NewJournaledRbdata(dir, true);
  const auto [phones, names] = Rows(count);
  const double t0 = rbbench::Now();
  for (int i = 0; i < count; ++i) {
    if (!rb::AppendVerified(fs, phones[static_cast<size_t>(i)], names[static_cast<size_t>(i)], 1,
                            rb::RbdataOutput{}))
      Die("door append");
    isam::UnlockFileSet(fs);
    if (!isam::EngineOK) Die("unlock after an append");
  }
  const double t1 = rbbench::Now();
  isam::CloseSharedFileSet(fs);
  isam::NetStop();
  isam::ReleasePageCache();
  std::filesystem::remove_all(dir);
  return t1 - t0;
}

// count INSERTs, each its own transaction, WAL and synchronous=NORMAL;
// seconds (open, schema and close apart).
double SqliteWalInserts(int count) {
  const std::string dir = MakeScratchDir("wal");
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/rbdata.db").c_str(), &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=NORMAL");
  Exec(db, "CREATE TABLE rbdata(phone TEXT, name TEXT, count INTEGER, verified INTEGER)");
  Exec(db, "CREATE UNIQUE INDEX rbdata_phone ON rbdata(phone)");
  Exec(db, "CREATE INDEX rbdata_name ON rbdata(name)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rbdata VALUES(?1, ?2, 1, 0)", -1, &ins, nullptr);
  const auto [phones, names] = Rows(count);
  const double t0 = rbbench::Now();
  for (int i = 0; i < count; ++i) {
    sqlite3_bind_text(ins, 1, phones[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, names[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Die("sqlite insert");
    sqlite3_reset(ins);
  }
  const double t1 = rbbench::Now();
  sqlite3_finalize(ins);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
  return t1 - t0;
}

constexpr uint64_t kLargeBudget = 256ull << 20;
constexpr int kJournaledInserts = 2000;
constexpr int kCommittedInserts = 200;  // network off: each one committed to disk

void Run(int roundsWanted, const std::vector<int64_t>& sizes) {
  const uint64_t startBudget = plat::MemoryBudget();
  rbbench::Rounds rounds;
  rbbench::RatioLines ratios;
  for (int64_t n : sizes) {
    const std::string tag = "N:" + std::to_string(n);
    const auto perItem = [n](double sec) { return sec * 1e6 / static_cast<double>(n); };
    for (int r = 0; r < roundsWanted; ++r) {
      // Alternate which side goes first.
      if (r % 2 == 0) rounds.Add("load/" + tag, "sqlite", perItem(SqliteLoad(n)));
      rounds.Add("rebuild/" + tag + "/budget:default", "engine", perItem(Rebuild(n, startBudget)));
      rounds.Add("rebuild/" + tag + "/budget:large", "engine", perItem(Rebuild(n, kLargeBudget)));
      if (r % 2 == 1) rounds.Add("load/" + tag, "sqlite", perItem(SqliteLoad(n)));
    }
    plat::SetMemoryBudget(startBudget);
    for (const char* budget : {"default", "large"}) {
      const std::string what = "rebuild/" + tag + "/budget:" + budget;
      const std::vector<double>& ours = rounds.Of(what, "engine");
      const std::vector<double>& theirs = rounds.Of("load/" + tag, "sqlite");
      std::vector<double> rs;
      for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) rs.push_back(theirs[i] / ours[i]);
      ratios.Add(what + "/vs:sqlite-load", rs);
    }
  }
  for (int r = 0; r < roundsWanted; ++r) {
    const auto perItem = [](double sec) { return sec * 1e6 / kJournaledInserts; };
    const auto perCommitted = [](double sec) { return sec * 1e6 / kCommittedInserts; };
    double closing = 0;
    if (r % 2 == 0) rounds.Add("insert1", "sqlite-wal", perItem(SqliteWalInserts(kJournaledInserts)));
    for (bool network : {true, false}) {
      const std::string what = network ? "journaled/net:on" : "journaled/net:off";
      const double sec =
          JournaledInserts(network, network ? kJournaledInserts : kCommittedInserts, &closing);
      rounds.Add(what, "engine", network ? perItem(sec) : perCommitted(sec));
      rounds.Add(what + "/unlock+close-ms", "engine", closing * 1e3);
    }
    rounds.Add("door-append/net:on", "engine", perItem(DoorAppends(kJournaledInserts)));
    if (r % 2 == 1) rounds.Add("insert1", "sqlite-wal", perItem(SqliteWalInserts(kJournaledInserts)));
  }
  for (const char* what : {"journaled/net:on", "journaled/net:off", "door-append/net:on"}) {
    const std::vector<double>& ours = rounds.Of(what, "engine");
    const std::vector<double>& theirs = rounds.Of("insert1", "sqlite-wal");
    std::vector<double> rs;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) rs.push_back(theirs[i] / ours[i]);
    ratios.Add(std::string(what) + "/vs:sqlite-wal", rs);
  }
  std::printf("median (lowest-highest) of %d rounds; us per record, close in ms\n", roundsWanted);
  rounds.PrintFigures("");
  std::printf("\nengine throughput / SQLite's, per round (above 1: the engine is faster)\n");
  ratios.Print();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<int64_t> sizes = {100000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--big") == 0) {
      sizes.push_back(1000000);
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      std::fprintf(stderr, "usage: isam_shared_bench [--rounds=R] [--big]\n");
      return 2;
    }
  }
  isam::EngineStart();
  Run(rounds, sizes);
  return 0;
}
