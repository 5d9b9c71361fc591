// Writes the seed corpus of isam_fuzz into the directory named on the
// command line: a few small sound file sets made by the engine (one key and
// two, short keys, one and two tree levels, removed records and pages on the
// free chains), each as one fuzz input.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_input.h"
#include "isam/engine.h"
#include "platform/memory.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Seed(const std::string& dir, const std::string& tag, int entries, int16_t keyCount) {
  isam::KeySpecs keys{};
  keys[0] = {1, 0};
  keys[1] = {2, 1};
  const std::string name = dir + "/seedset";
  isam::FileSet fs = nullptr;
  if (!isam::CreateFileSet(fs, name, 21, keyCount, keys).Ok()) return false;
  // A seed is whatever the steps leave: their statuses are let go.
  std::string rec(21, '\0');
  for (int i = 0; i < entries; ++i) {
    isam::RecNo n = 0;
    (void)isam::InsertRecord(fs, n, rec.data());
    (void)isam::InsertKey(fs, 1, n, std::string(1, static_cast<char>(i * 3)));
    if (keyCount > 1)
      (void)isam::InsertKey(fs, 2, n, std::string(1 + i % 2, static_cast<char>(i % 5)));
  }
  for (int i = 0; i < entries / 3; ++i) {
    (void)isam::RemoveKey(fs, 1, i + 1, std::string(1, static_cast<char>(i * 3)));
    if (keyCount > 1)
      (void)isam::RemoveKey(fs, 2, i + 1, std::string(1 + i % 2, static_cast<char>(i % 5)));
    (void)isam::RemoveRecord(fs, i + 1);
  }
  (void)isam::CloseFileSet(fs);
  const std::string input = isamfuzz::Join(Slurp(name + ".DAT"), Slurp(name + ".IX"));
  std::ofstream(dir + "/seed-" + tag, std::ios::binary) << input;
  (void)isam::EraseFileSet(name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: isam_fuzz_seeds DIR\n");
    return 2;
  }
  plat::SetMemoryBudget(64 * isam::PageBufferBytes());
  isam::EngineStart();
  (void)isam::ReservePageCache(0);  // the seeds' creates report a missing cache
  const std::string dir = argv[1];
  const bool ok = Seed(dir, "small", 20, 1) && Seed(dir, "two-levels", 80, 1) &&
                  Seed(dir, "two-keys", 70, 2) && Seed(dir, "empty", 0, 2);
  return ok ? 0 : 1;
}
