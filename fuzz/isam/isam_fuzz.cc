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
#include "isam/unit.h"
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

void Walk(isam::FileSet fs, int keys) {
  for (int k = 1; k <= keys; ++k) {
    isam::RecNo rec = 0;
    std::string key;
    isam::ResetCursor(fs, k);
    for (int i = 0; i < kMaxSteps && isam::EngineOK; ++i) isam::StepNext(fs, k, rec, key);
    isam::ResetCursor(fs, k);
    for (int i = 0; i < kMaxSteps && isam::EngineOK; ++i) isam::StepPrev(fs, k, rec, key);
    for (uint8_t b = 0; b < 8; ++b) {
      std::string probe(1 + b % 3, static_cast<char>(b * 37));
      isam::FindExact(fs, k, rec, probe);
      isam::FindAfter(fs, k, rec, probe);
      probe.assign(1, static_cast<char>(b * 37));
      isam::FindBefore(fs, k, rec, probe);
      uint16_t pos = 0;
      isam::EstimateKeyPosition(fs, k, pos, 100, probe, b);
      isam::KeyAtEstimate(fs, k, static_cast<uint16_t>(b * 12), 100, key, rec);
    }
  }
}

void Change(isam::FileSet fs, int keys, int changes = kChanges) {
  std::string rec(static_cast<size_t>(isam::RecordLength(fs)), '\0');
  for (int i = 0; i < changes; ++i) {
    isam::RecNo n = 0;
    isam::InsertRecord(fs, n, rec.data());
    for (int k = 1; k <= keys; ++k) {
      const std::string key(1, static_cast<char>(i * 7 + k));
      isam::InsertKey(fs, k, n, key);
      if (i % 3 == 0) isam::RemoveKey(fs, k, n, key);
      isam::RemoveKey(fs, k, i, std::string(1, static_cast<char>(i)));
    }
    if (i % 4 == 0) isam::RemoveRecord(fs, n);
  }
}

// The same kinds of change inside units: one taken back, one committed (on
// a damaged set a unit's operations fail part-way and take it back).
void ChangeInUnits(isam::FileSet fs, int keys) {
  for (const bool commit : {false, true}) {
    isam::BeginUnit(fs);
    if (!isam::EngineOK) return;
    Change(fs, keys, kUnitChanges);
    if (commit) {
      isam::CommitUnit(fs);
    } else {
      isam::AbortUnit(fs);
    }
  }
}

// The cache for an input: 8 buffers (index pages only) for an even size,
// 40 for an odd one (data-file blocks kept beside the pages as well).
void UseCache(size_t size) {
  static uint32_t buffers = 0;
  const uint32_t want = size % 2 == 0 ? 8 : 40;
  if (buffers == want) return;
  isam::ReleasePageCache();
  buffers = isam::ReservePageCache(static_cast<int32_t>((64 - want) * isam::PageBufferBytes()));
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
  isam::OpenFileSet(fs, name);
  if (isam::EngineOK) {
    const int keys = static_cast<int>(isam::DescribeFileSet(fs).keyCount);
    Walk(fs, keys);
    (void)isam::CheckFileSet(fs);
    Change(fs, keys);
    Walk(fs, keys);
    (void)isam::CheckFileSet(fs);
    ChangeInUnits(fs, keys);
    Walk(fs, keys);
    isam::CloseFileSet(fs);
  }
  // The files as the changes left them, read-only.
  bool mark = false;
  isam::OpenFileSetReadOnly(fs, name, &mark);
  if (isam::EngineOK) {
    (void)isam::CheckFileSet(fs);
    Walk(fs, static_cast<int>(isam::DescribeFileSet(fs).keyCount));
    isam::CloseFileSet(fs);
  }
  return 0;
}
