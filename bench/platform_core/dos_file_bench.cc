// Cost of the DOS file services the engine uses most: name resolution, open
// and close, 512-byte reads and writes, a lock/unlock pair, a commit.
// Runs in a scratch directory under /tmp (or $TMPDIR).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/scratch_dir.h"
#include "platform/dos_file.h"
#include "platform/dos_name.h"

namespace {

// The fixture behind S(). RBDATA.DAT holds 64 KB, which is exactly the 128 blocks of 512 bytes
// that the seek benchmarks step through, so changing its size means changing their modulus too.
struct Scratch {
  std::string dir;
  Scratch() {
    dir = rbbench::MakeScratchDir("dosfile");
    std::FILE* f = std::fopen((dir + "/RBDATA.DAT").c_str(), "wb");
    std::string block(64 * 1024, 'x');
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    // An empty file is enough, since only its name gets resolved. The name is lower case so that a
    // request for LOWER.DAT has no exact match on a case-sensitive host.
    f = std::fopen((dir + "/lower.dat").c_str(), "wb");
    std::fclose(f);
    for (int i = 0; i < 200; ++i) {  // a directory of some size for the scans
      f = std::fopen((dir + "/FILE" + std::to_string(i) + ".TXT").c_str(), "wb");
      std::fclose(f);
    }
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by all benchmarks here; the directory goes away when the
// static is destroyed at normal program exit.
Scratch& S() {
  static Scratch s;
  return s;
}

void BM_HostPathExact(benchmark::State& st) {
  std::string p;
  for (auto _ : st) benchmark::DoNotOptimize(plat::HostPath(S().dir + "/RBDATA.DAT", &p));
}
BENCHMARK(BM_HostPathExact);

void BM_HostPathOtherCase(benchmark::State& st) {
  std::string p;
  for (auto _ : st) benchmark::DoNotOptimize(plat::HostPath(S().dir + "\\LOWER.DAT", &p));
}
BENCHMARK(BM_HostPathOtherCase);

void BM_OpenClose(benchmark::State& st) {
  for (auto _ : st) {
    plat::DosHandle h;
    plat::DosOpen(S().dir + "/RBDATA.DAT", plat::kModeRWShared, &h);
    plat::DosClose(h);
  }
}
BENCHMARK(BM_OpenClose);

void BM_SeekRead512(benchmark::State& st) {
  plat::DosHandle h;
  plat::DosOpen(S().dir + "/RBDATA.DAT", plat::kModeRWShared, &h);
  char buf[512];
  uint32_t i = 0;
  for (auto _ : st) {
    uint16_t got;
    // Offsets run 0, 512, ... 65,024 and then wrap, so the last read ends exactly at the end of
    // the 64 KB file.
    plat::DosSeek(h, static_cast<int32_t>((i++ % 128) * 512), plat::kSeekSet, nullptr);
    plat::DosRead(h, buf, sizeof buf, &got);
  }
  plat::DosClose(h);
}
BENCHMARK(BM_SeekRead512);

void BM_SeekWrite512(benchmark::State& st) {
  plat::DosHandle h;
  plat::DosOpen(S().dir + "/RBDATA.DAT", plat::kModeRWShared, &h);
  char buf[512] = {};
  uint32_t i = 0;
  for (auto _ : st) {
    uint16_t put;
    // The same wrap keeps the writes inside the existing 64 KB, so the file does not grow however
    // many iterations run.
    plat::DosSeek(h, static_cast<int32_t>((i++ % 128) * 512), plat::kSeekSet, nullptr);
    plat::DosWrite(h, buf, sizeof buf, &put);
  }
  plat::DosClose(h);
}
BENCHMARK(BM_SeekWrite512);

void BM_LockUnlock(benchmark::State& st) {
  plat::DosHandle h;
  plat::DosOpen(S().dir + "/RBDATA.DAT", plat::kModeRWShared, &h);
  for (auto _ : st) {
    // The unlock repeats the lock's arguments, so the next iteration starts with the range free
    // again.
    plat::DosLock(h, 3, 51);
    plat::DosUnlock(h, 3, 51);
  }
  plat::DosClose(h);
}
BENCHMARK(BM_LockUnlock);

void BM_WriteCommit(benchmark::State& st) {
  plat::DosHandle h;
  plat::DosOpen(S().dir + "/RBDATA.DAT", plat::kModeRWShared, &h);
  char buf[512] = {};
  for (auto _ : st) {
    uint16_t put;
    // Going back to 0 rewrites the same 512 bytes each time; without it the commit would also be
    // paying for a growing file.
    plat::DosSeek(h, 0, plat::kSeekSet, nullptr);
    plat::DosWrite(h, buf, sizeof buf, &put);
    plat::DosCommit(h);
  }
  plat::DosClose(h);
}
BENCHMARK(BM_WriteCommit);

}  // namespace
