// The page cache: deferred write-back, pages read once while cached, and
// the buffers of a closed set reused before anything else is evicted.
#include "isam/page_cache.h"
#include "isam_fixture.h"

#include <map>
#include <random>
#include <set>

namespace rbtest {
namespace {

class PageCacheTest : public IsamTest {
 protected:
  // A set whose key 1 has `pages` pages: 62 keys fill one leaf.
  isam::FileSet Grow(const std::string& base, int keys) {
    isam::FileSet fs = Create(Keys({{2, 0}}), 1, 21, base);
    AddRecords(fs, keys);
    isam::Status inserted;
    for (int i = 1; i <= keys; ++i)
      inserted = isam::InsertKey(fs, 1, i, isam::WordToKey(static_cast<uint16_t>(i)));
    EXPECT_TRUE(Ok(inserted));
    return fs;
  }
  static int Cached(isam::FileSet fs) {
    int n = 0;
    for (int32_t p = 1; p <= fs->D(1).allocated; ++p) n += isam::cache::Peek(*fs, 1, p) != nullptr;
    return n;
  }
};

TEST_F(PageCacheTest, ChangedPagesReachTheDiskOnlyWhenEvictedOrClosed) {
  isam::FileSet fs = Grow("DEFER", 40);  // one page, cached throughout
  // Nothing of page 1 is on the disk yet: the file ends before its row (a
  // set no other program can open gets its new rows with their pages) or
  // holds zeroes there.
  const std::vector<uint8_t> ix = ReadFile(File("DEFER.IX"));
  ASSERT_GE(ix.size(), 688u);
  ASSERT_LE(ix.size(), 2u * (62 * 11 + 6));
  EXPECT_TRUE(std::all_of(ix.begin() + 688, ix.end(), [](uint8_t b) { return b == 0; }));
  (void)isam::CloseFileSet(fs);
  EXPECT_EQ(ReadFile(File("DEFER.IX"))[688], 40);  // page 1: 40 items
}

TEST_F(PageCacheTest, BuffersOfAClosedSetAreReusedFirst) {
  isam::FileSet big = Grow("BIG", 600);  // about 13 pages: more than the 8 buffers
  isam::FileSet small = Grow("SMALL", 200);
  ASSERT_EQ(Cached(big) + Cached(small), 8);
  const int freed = Cached(small);
  ASSERT_GT(freed, 0);
  std::vector<int32_t> kept, missing;
  for (int32_t p = 1; p <= big->D(1).allocated; ++p)
    (isam::cache::Peek(*big, 1, p) != nullptr ? kept : missing).push_back(p);
  ASSERT_GE(static_cast<int>(missing.size()), freed);
  (void)isam::CloseFileSet(small);
  // Loading as many pages as SMALL left free evicts none of BIG's own.
  for (int i = 0; i < freed; ++i) ASSERT_NE(isam::cache::Get(*big, 1, missing[static_cast<size_t>(i)]), nullptr);
  for (int32_t p : kept) EXPECT_NE(isam::cache::Peek(*big, 1, p), nullptr) << "page " << p;
  // One more evicts the least recently used page.
  ASSERT_NE(isam::cache::Get(*big, 1, missing[static_cast<size_t>(freed)]), nullptr);
  EXPECT_EQ(Cached(big), 8);
  ExpectSound(big);
}

TEST_F(PageCacheTest, AMissEvictsTheLeastRecentlyUsedPage) {
  isam::FileSet fs = Grow("LRU", 600);
  ASSERT_GE(fs->D(1).allocated, 10);
  (void)isam::CloseFileSet(fs);  // every buffer without owner again
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name("LRU"))));
  for (int32_t p = 1; p <= 8; ++p) ASSERT_NE(isam::cache::Get(*fs, 1, p), nullptr);
  ASSERT_NE(isam::cache::Get(*fs, 1, 1), nullptr);  // page 1 used again: 2 is the oldest
  ASSERT_NE(isam::cache::Get(*fs, 1, 9), nullptr);
  EXPECT_EQ(isam::cache::Peek(*fs, 1, 2), nullptr);
  ASSERT_NE(isam::cache::Get(*fs, 1, 10), nullptr);
  EXPECT_EQ(isam::cache::Peek(*fs, 1, 3), nullptr);
  for (int32_t p : {1, 4, 5, 6, 7, 8, 9, 10}) EXPECT_NE(isam::cache::Peek(*fs, 1, p), nullptr) << p;
}

// Data-file blocks in a cache large enough for them: random inserts,
// rewrites and removals, each record read back after every step, must read
// what a model holds.  A set opened deny-none writes every record at once,
// so its data file follows every step; an exclusive set keeps new records in
// their blocks (and the removal of one not yet written), so its data file
// holds them after the close.  On both, a record's removal leaves no active
// image of it in the file.  Record lengths: several records
// per block, one per block, and one too long for a block (not cached).
using Model = std::map<isam::RecNo, std::vector<uint8_t>>;  // record bytes by number

// The data file `dat` holds every record of the model; `when` names the
// moment in a failure.
void ExpectRecordsIn(const std::filesystem::path& dat, const Model& model, const std::string& when) {
  const std::vector<uint8_t> disk = ReadFile(dat);
  for (const auto& [n, r] : model) {
    const auto at = static_cast<size_t>(n) * r.size();
    ASSERT_GE(disk.size(), at + r.size()) << "record " << n << " " << when;
    ASSERT_TRUE(std::equal(r.begin(), r.end(), disk.begin() + static_cast<long>(at)))
        << "record " << n << " " << when;
  }
}

// Every record in `gone` carries a removal's status word (a link, never 0)
// in the data file `dat`.
void ExpectRemovedIn(const std::filesystem::path& dat, int32_t len, const std::set<isam::RecNo>& gone) {
  const std::vector<uint8_t> disk = ReadFile(dat);
  for (isam::RecNo n : gone) {
    const auto at = static_cast<size_t>(n) * static_cast<size_t>(len);
    ASSERT_GE(disk.size(), at + 4) << "record " << n;
    EXPECT_NE(isam::GetI32(&disk[at]), 0) << "removal of " << n << " not on disk";
  }
}

struct BlockCase {
  int32_t length;
  bool shared;  // opened deny-none: written through
};

class DataBlockTest : public IsamTest, public ::testing::WithParamInterface<BlockCase> {
 protected:
  uint64_t CacheBudget() override { return 64 * isam::PageBufferBytes(); }
};

TEST_P(DataBlockTest, ReadsFollowEveryWriteAndTheDiskWhatTheSetPromises) {
  const auto [len, shared] = GetParam();
  isam::FileSet fs = Create(Keys({{2, 0}}), 1, len, "BLOCKS");
  if (shared) {
    (void)isam::CloseFileSet(fs);
    ASSERT_TRUE(
        Ok(isam::OpenFileSet(fs, File("BLOCKS.DAT").string(), File("BLOCKS.IX").string(), true)));
  }
  Model model;
  std::set<isam::RecNo> removed;  // freed and not taken again
  std::mt19937 rng(static_cast<uint32_t>(len));
  std::vector<uint8_t> got(static_cast<size_t>(len));
  uint32_t tag = 0;
  for (int step = 0; step < 400; ++step) {
    const uint32_t dice = rng() % 10;
    if (dice < 5 || model.size() < 3) {
      std::vector<uint8_t> r = Record(len, ++tag);
      isam::RecNo n = 0;
      ASSERT_TRUE(Ok(isam::InsertRecord(fs, n, r.data())));
      model[n] = r;
      removed.erase(n);  // a freed slot taken again
    } else {
      auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      if (dice < 8) {
        it->second = Record(len, ++tag);
        ASSERT_TRUE(Ok(isam::WriteRecord(fs, it->first, it->second.data())));
      } else {
        const isam::RecNo gone = it->first;
        const std::vector<uint8_t> image = it->second;
        ASSERT_TRUE(Ok(isam::RemoveRecord(fs, gone)));
        model.erase(it);
        removed.insert(gone);
        if (shared) {
          ASSERT_NO_FATAL_FAILURE(ExpectRemovedIn(File("BLOCKS.DAT"), len, {gone}));
        }
        // Never undone by a crash: the file no longer holds the active record.
        const std::vector<uint8_t> disk = ReadFile(File("BLOCKS.DAT"));
        const auto at = static_cast<size_t>(gone) * static_cast<size_t>(len);
        EXPECT_FALSE(disk.size() >= at + image.size() &&
                     std::equal(image.begin(), image.end(), disk.begin() + static_cast<long>(at)))
            << "record " << gone << " still active in the file after its removal";
      }
    }
    for (const auto& [n, r] : model) {
      ASSERT_TRUE(Ok(isam::ReadRecord(fs, n, got.data())));
      ASSERT_EQ(got, r) << "record " << n << " at step " << step;
    }
    if (shared) {
      ASSERT_NO_FATAL_FAILURE(ExpectRecordsIn(File("BLOCKS.DAT"), model, "at step " + std::to_string(step)));
    }
  }
  // The last record read is in its block (when its length allows one).
  const isam::RecNo last = model.rbegin()->first;
  const int32_t perBlock = isam::kPageImageBytes / len;
  EXPECT_EQ(perBlock > 0 && isam::cache::Peek(*fs, 0, (last - 1) / perBlock + 1) != nullptr,
            perBlock > 0);
  ExpectSound(fs);
  ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));
  ExpectRecordsIn(File("BLOCKS.DAT"), model, "after the close");
  ExpectRemovedIn(File("BLOCKS.DAT"), len, removed);
}

INSTANTIATE_TEST_SUITE_P(RecordLengths, DataBlockTest,
                         ::testing::Values(BlockCase{61, false}, BlockCase{61, true},
                                           BlockCase{1300, false}, BlockCase{3000, false}),
                         [](const ::testing::TestParamInfo<BlockCase>& p) {
                           return std::to_string(p.param.length) +
                                  (p.param.shared ? "_deny_none" : "_exclusive");
                         });

// In a cache just large enough for data blocks, where index pages are
// evicted while records wait in their blocks: whenever an index page has
// reached the disk, every record inserted before it is there too; and the
// data file never has a gap, though a block two before the newest one is
// used again and again (so that the one after it is evicted first).
class DataBeforeIndexTest : public IsamTest {
 protected:
  uint64_t CacheBudget() override { return isam::cache::kDataCacheMinBuffers * isam::PageBufferBytes(); }
};

TEST_F(DataBeforeIndexTest, NoIndexPageOnTheDiskNamesARecordNotThere) {
  isam::FileSet fs = Create(Keys({{30, 0}}), 1, kRbdataLength, "ORDER");
  Model keyed;     // records whose key has been inserted
  Model inserted;  // every record
  std::vector<uint8_t> ix = ReadFile(File("ORDER.IX"));
  uintmax_t datSize = std::filesystem::file_size(File("ORDER.DAT"));
  int indexWrites = 0;
  // After each call: when a page was written back (new bytes past row 0,
  // the key headers, that are not a new row's zero fill), every keyed
  // record must be in the data file.
  const auto check = [&](uint32_t i) {
    if (const uintmax_t size = std::filesystem::file_size(File("ORDER.DAT")); size != datSize) {
      datSize = size;
      Model onDisk;  // the records the file reaches to
      for (const auto& [m, rec] : inserted)
        if ((static_cast<uintmax_t>(m) + 1) * rec.size() <= size) onDisk[m] = rec;
      ExpectRecordsIn(File("ORDER.DAT"), onDisk, "(no gap) at insert " + std::to_string(i));
    }
    std::vector<uint8_t> now = ReadFile(File("ORDER.IX"));
    bool written = false;
    for (size_t b = static_cast<size_t>(fs->rowSize); b < now.size() && !written; ++b)
      written = now[b] != (b < ix.size() ? ix[b] : 0);
    ix = std::move(now);
    if (!written) return;
    ++indexWrites;
    ExpectRecordsIn(File("ORDER.DAT"), keyed, "at insert " + std::to_string(i));
  };
  for (uint32_t i = 1; i <= 1800; ++i) {
    std::vector<uint8_t> r = Record(kRbdataLength, i);
    isam::RecNo n = 0;
    ASSERT_TRUE(Ok(isam::InsertRecord(fs, n, r.data())));
    inserted[n] = r;
    if (n > 80) {
      // A record two blocks back, rewritten unchanged: its block stays
      // recently used while the one after it ages.
      ASSERT_TRUE(Ok(isam::WriteRecord(fs, n - 80, inserted[n - 80].data())));
    }
    ASSERT_NO_FATAL_FAILURE(check(i));
    char key[31];
    std::snprintf(key, sizeof key, "%030u", i * 7919u % 100003u);
    ASSERT_TRUE(Ok(isam::InsertKey(fs, 1, n, key)));
    keyed[n] = r;
    ASSERT_NO_FATAL_FAILURE(check(i));
  }
  EXPECT_GT(indexWrites, 10) << indexWrites;  // the case did happen
  ExpectSound(fs);
}

TEST_F(PageCacheTest, ASecondReservationKeepsAnOpenSetsChanges) {
  // The pool is made again with more buffers while changed pages of an
  // open set are cached: they reach the disk first, and the set goes on in
  // the new buffers.
  isam::FileSet fs = Grow("MORE", 600);
  ASSERT_EQ(isam::cache::BufferCount(), 8u);
  plat::SetMemoryBudget(40 * isam::PageBufferBytes());
  uint32_t n = 0;
  ASSERT_TRUE(Ok(isam::ReservePageCache(0, &n)));
  ASSERT_GT(n, 8u);
  AddRecords(fs, 300);
  for (int i = 601; i <= 900; ++i)
    ASSERT_TRUE(Ok(isam::InsertKey(fs, 1, i, isam::WordToKey(static_cast<uint16_t>(i)))));
  ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name("MORE"))));
  EXPECT_EQ(EntriesOf(fs, 1), 900);
  for (int i : {1, 300, 600, 601, 900})
    EXPECT_TRUE(Present(fs, 1, i, isam::WordToKey(static_cast<uint16_t>(i)))) << i;
  ExpectSound(fs);
}

TEST(PageCache, FewerThanEightBuffersIsRefused) {
  isam::EngineStart();
  isam::ReleasePageCache();
  plat::SetMemoryBudget(7 * isam::PageBufferBytes() + 100);
  uint32_t n = 99;
  EXPECT_EQ(isam::ReservePageCache(0, &n).Error(), 10000);
  EXPECT_EQ(n, 0u);
  // The door's rule: leave free memory minus 25,000 bytes.
  plat::SetMemoryBudget(400000);
  EXPECT_TRUE(Ok(isam::ReservePageCache(static_cast<int32_t>(plat::MemAvail()) - 25000, &n)));
  EXPECT_EQ(n, 25000 / isam::PageBufferBytes());
  EXPECT_GE(n, 8u);
  isam::ReleasePageCache();
}

}  // namespace
}  // namespace rbtest
