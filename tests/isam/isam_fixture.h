// A temporary directory with the engine started and a page cache, plus
// helpers shared by the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <algorithm>
#include <functional>

#include "isam/engine.h"
#include "isam/fileset.h"
#include "isam/inspect.h"
#include "platform/memory.h"
#include "tests/support/engine_status.h"
#include "tests/support/temp_dir.h"

namespace rbtest {

inline constexpr int32_t kRbdataLength = 61;  // RBDATA's record

inline isam::KeySpecs Keys(std::initializer_list<isam::KeySpec> list) {
  isam::KeySpecs k{};
  size_t i = 0;
  for (const isam::KeySpec& s : list) k[i++] = s;
  return k;
}

// RBDATA's keys: a 12-byte packed phone number (unique), a 30-byte packed
// name (duplicates).
inline isam::KeySpecs RbdataKeys() { return Keys({{12, 0}, {30, 1}}); }

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  return rbtest::ReadHostBytes(p.string());
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class IsamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rbtest::MakeTempDir("isam");
    plat::SetMemoryBudget(CacheBudget());
    isam::EngineStart();
    isam::ReleasePageCache();
    ASSERT_TRUE(Ok(isam::ReservePageCache(0)));
  }
  void TearDown() override {
    (void)isam::CloseAllFileSets();  // a test may leave a set it broke
    isam::ReleasePageCache();
    rbtest::RemoveTree(dir_.string());
  }
  // Memory for the cache: 8 buffers by default, so evictions happen often.
  virtual uint64_t CacheBudget() { return 8 * isam::PageBufferBytes(); }

  std::string Name(const std::string& base = "RBDATA") const { return (dir_ / base).string(); }
  std::filesystem::path File(const std::string& f) const { return dir_ / f; }

  isam::FileSet Create(const isam::KeySpecs& keys, int16_t keyCount, int32_t length = kRbdataLength,
                       const std::string& base = "RBDATA") {
    isam::FileSet fs = nullptr;
    EXPECT_TRUE(Ok(isam::CreateFileSet(fs, Name(base), length, keyCount, keys)));
    return fs;
  }

  // A record of the set's length with the status word 0 and a tag.
  static std::vector<uint8_t> Record(int32_t length, uint32_t tag) {
    std::vector<uint8_t> r(static_cast<size_t>(length), 0);
    for (size_t i = 4; i < r.size(); ++i) r[i] = static_cast<uint8_t>(tag >> (8 * (i % 4)));
    return r;
  }

  // The set's record length, active records and key entries.
  static int32_t LengthOf(isam::FileSet fs) {
    int32_t n = 0;
    EXPECT_TRUE(Ok(isam::RecordLength(fs, n)));
    return n;
  }
  static int32_t ActiveOf(isam::FileSet fs) {
    int32_t n = 0;
    EXPECT_TRUE(Ok(isam::ActiveRecordCount(fs, n)));
    return n;
  }
  static int32_t EntriesOf(isam::FileSet fs, int k) {
    int32_t n = 0;
    EXPECT_TRUE(Ok(isam::KeyCount(fs, k, n)));
    return n;
  }
  // Whether key k holds (key, rec); an engine failure is a test failure.
  static bool Present(isam::FileSet fs, int k, isam::RecNo rec, std::string_view key) {
    bool present = false;
    EXPECT_TRUE(Ok(isam::KeyPresent(fs, k, rec, key, present)));
    return present;
  }

  // Adds n active records (status word 0), numbered 1..n in a new set.
  static void AddRecords(isam::FileSet fs, int n) {
    std::vector<uint8_t> r(static_cast<size_t>(LengthOf(fs)), 0);
    for (int i = 0; i < n; ++i) {
      isam::RecNo got = 0;
      (void)isam::InsertRecord(fs, got, r.data());
    }
  }

  static void ExpectSound(isam::FileSet fs) {
    const std::vector<std::string> problems = isam::CheckFileSet(fs);
    for (const std::string& p : problems) ADD_FAILURE() << p;
  }

  std::filesystem::path dir_;
};

}  // namespace rbtest
