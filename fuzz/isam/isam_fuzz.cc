// Fuzz target: a damaged file set must give engine errors, never a read or
// write outside a buffer, a hang or a crash.  Each input is written as a
// data file and an index file, opened, walked both ways on every key,
// searched, changed (inserts and removes on whatever tree it holds, then
// more of them in units, one taken back and one committed), checked, and
// closed; then opened read-only and checked again.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/shared/unit.h"
#include "platform/memory.h"

namespace {

constexpr int kMaxSteps = 5000;  // more entries than a small input can hold
constexpr int kChanges = 40;
constexpr int kUnitChanges = 10;

std::string& Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/rbfXXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d != nullptr ? d : "/tmp");
  }();
  return dir;
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Every step's status is taken and let go: what is looked for is a crash,
// a leak or undefined behaviour, whatever the engine answers.
void Walk(isam::FileSet fs, int keys) {
  for (int k = 1; k <= keys; ++k) {
    isam::RecNo rec = 0;
    std::string key;
    if (isam::ResetCursor(fs, k).Ok()) {
      for (int i = 0; i < kMaxSteps && isam::StepNext(fs, k, rec, key).Ok(); ++i) {
      }
    }
    if (isam::ResetCursor(fs, k).Ok()) {
      for (int i = 0; i < kMaxSteps && isam::StepPrev(fs, k, rec, key).Ok(); ++i) {
      }
    }
    for (uint8_t b = 0; b < 8; ++b) {
      std::string probe(1 + b % 3, static_cast<char>(b * 37));
      (void)isam::FindExact(fs, k, rec, probe);
      (void)isam::FindAfter(fs, k, rec, probe);
      probe.assign(1, static_cast<char>(b * 37));
      (void)isam::FindBefore(fs, k, rec, probe);
      uint16_t pos = 0;
      (void)isam::EstimateKeyPosition(fs, k, pos, 100, probe, b);
      (void)isam::KeyAtEstimate(fs, k, static_cast<uint16_t>(b * 12), 100, key, rec);
    }
  }
}

void Change(isam::FileSet fs, int keys, int changes = kChanges) {
  int32_t length = 0;
  (void)isam::RecordLength(fs, length);
  std::string rec(static_cast<size_t>(length), '\0');
  for (int i = 0; i < changes; ++i) {
    isam::RecNo n = 0;
    (void)isam::InsertRecord(fs, n, rec.data());
    for (int k = 1; k <= keys; ++k) {
      const std::string key(1, static_cast<char>(i * 7 + k));
      (void)isam::InsertKey(fs, k, n, key);
      if (i % 3 == 0) (void)isam::RemoveKey(fs, k, n, key);
      (void)isam::RemoveKey(fs, k, i, std::string(1, static_cast<char>(i)));
    }
    if (i % 4 == 0) (void)isam::RemoveRecord(fs, n);
  }
}

// The same kinds of change inside units: one taken back, one committed (on
// a damaged set a unit's operations fail part-way and take it back).
void ChangeInUnits(isam::FileSet fs, int keys) {
  for (const bool commit : {false, true}) {
    if (!isam::BeginUnit(fs).Ok()) return;
    Change(fs, keys, kUnitChanges);
    (void)(commit ? isam::CommitUnit(fs) : isam::AbortUnit(fs));
  }
}

int KeysOf(isam::FileSet fs) {
  isam::FileSetInfo info;
  (void)isam::DescribeFileSet(fs, info);
  return info.keyCount;
}

// The cache for an input: 8 buffers (index pages only) for an even size,
// 40 for an odd one (data-file blocks kept beside the pages as well).
void UseCache(size_t size) {
  static uint32_t buffers = 0;
  const uint32_t want = size % 2 == 0 ? 8 : 40;
  if (buffers == want) return;
  isam::ReleasePageCache();
  (void)isam::ReservePageCache(static_cast<int32_t>((64 - want) * isam::PageBufferBytes()),
                               &buffers);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::SetMemoryBudget(64 * isam::PageBufferBytes());
  isam::EngineStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseCache(size);
  const isamfuzz::Parts parts = isamfuzz::Split(data, size);
  const std::string name = Dir() + "/FZ";
  Put(name + ".DAT", parts.data);
  Put(name + ".IX", parts.index);

  isam::FileSet fs = nullptr;
  if (isam::OpenFileSet(fs, name).Ok()) {
    const int keys = KeysOf(fs);
    Walk(fs, keys);
    (void)isam::CheckFileSet(fs);
    Change(fs, keys);
    Walk(fs, keys);
    (void)isam::CheckFileSet(fs);
    ChangeInUnits(fs, keys);
    Walk(fs, keys);
    (void)isam::CloseFileSet(fs);
  }
  // The files as the changes left them, read-only.
  bool mark = false;
  if (isam::OpenFileSetReadOnly(fs, name, &mark).Ok()) {
    (void)isam::CheckFileSet(fs);
    Walk(fs, KeysOf(fs));
    (void)isam::CloseFileSet(fs);
  }
  return 0;
}
