// The integrity checker (isam/inspect.h).  It reads what it needs itself and
// bounds every walk by the file's own counts, so a damaged set gives problem
// lines, never a hang.
#include <algorithm>
#include <string>
#include <vector>

#include "isam/headers.h"
#include "isam/inspect.h"
#include "isam/io.h"
#include "isam/keys_internal.h"

namespace isam {
namespace {

// At most this many records are read at once, so the buffer stays at 4096 times the record length
// (524288 bytes for 128-byte records) however large the file is.
constexpr uint32_t kStatusChunkRecords = 4096;

// Checks one open set and gathers a line per finding. status_ is filled from the data file first,
// then serves both the free chain walk and the key entries, which look up the records they name.
class Checker {
 public:
  explicit Checker(FileSetRec& fs) : fs_(fs) {}

  // ReadStatusWords has to run before the key checks because Entry reads status_. When it fails,
  // status_ is empty: the record chain is skipped and the keys are still checked, without the
  // active-record test. The lines are moved out, so a Checker is good for one run.
  std::vector<std::string> Run() {
    CheckDataHeader();
    if (ReadStatusWords()) CheckRecordChain();
    for (int k = 1; k <= fs_.keyCount; ++k) CheckKey(k);
    return std::move(problems_);
  }

 private:
  void Problem(std::string line) { problems_.push_back(std::move(line)); }
  static std::string KeyTag(int k) { return "key " + std::to_string(k) + ": "; }

  void CheckDataHeader() {
    const Descriptor& d = fs_.D(0);
    uint8_t mark = 0;
    // A non-zero mark is reported only while markOnDisk is false. A failed read of the mark adds
    // no line.
    if (IoReadAt(fs_.data, kDhModified, &mark, 1) && mark != 0 && !fs_.markOnDisk)
      Problem("data: modified mark is set (the set was not closed cleanly)");
    if (d.size < kMinRecordLength) Problem("data: record length below 21");
    if (d.freeCount < 0 || d.freeCount > d.allocated)
      Problem("data: free count " + std::to_string(d.freeCount) + " outside 0.." +
              std::to_string(d.allocated));
  }

  // Status words of records 0..allocated, read in chunks (records kept in
  // the cache reach the disk first).
  bool ReadStatusWords() {
    const Descriptor& d = fs_.D(0);
    // The words below are read straight from the file, past the cache, so a failed flush ends the
    // step rather than judging old contents.
    if (!cache::FlushData(fs_)) {
      Problem("data: records kept in the cache cannot be written (error " +
              std::to_string(EngineError) + ")");
      return false;
    }
    // Indexed by record number. Slot 0, the header record, stays 0 and is not read.
    status_.assign(static_cast<size_t>(d.allocated) + 1, 0);
    std::vector<uint8_t> chunk;
    for (int64_t first = 1; first <= d.allocated; first += kStatusChunkRecords) {
      // The last chunk may be shorter: with 5000 records the first pass reads 1..4096 and the
      // second, from 4097, reads 904.
      const int64_t n = std::min<int64_t>(kStatusChunkRecords, d.allocated - first + 1);
      chunk.resize(static_cast<size_t>(n * d.size));
      // Record 0 is the header, so record r starts at r times the record length.
      if (!IoReadAt(fs_.data, first * d.size, chunk.data(), static_cast<uint32_t>(chunk.size()))) {
        Problem("data: records 1.." + std::to_string(d.allocated) + " cannot be read (error " +
                std::to_string(EngineError) + ")");
        // An empty status_ tells Entry that no status is known; half-filled words would make
        // unread records look active.
        status_.clear();
        return false;
      }
      for (int64_t i = 0; i < n; ++i)
        status_[static_cast<size_t>(first + i)] = GetI32(&chunk[static_cast<size_t>(i * d.size)]);
    }
    return true;
  }

  // The status word of a free record holds the number of the next free one, up to kNoFree. With
  // firstFree 5, word 5 = 2 and word 2 = kNoFree, the count is 2. An active record in the chain
  // has word 0, so the next turn reports record 0 as out of range. A broken chain returns before
  // the count is compared, since a partial count says nothing.
  void CheckRecordChain() {
    const Descriptor& d = fs_.D(0);
    std::vector<uint8_t> seen(status_.size(), 0);
    int32_t n = d.firstFree;
    int32_t count = 0;
    while (n != kNoFree) {
      if (n < 1 || n > d.allocated) {
        Problem("data: free chain names record " + std::to_string(n) + " outside 1.." +
                std::to_string(d.allocated));
        return;
      }
      // Marking each record bounds the walk to one visit per record; the range test above must
      // come first because n is the index here.
      if (seen[static_cast<size_t>(n)]) {
        Problem("data: free chain has a cycle at record " + std::to_string(n));
        return;
      }
      seen[static_cast<size_t>(n)] = 1;
      ++count;
      n = status_[static_cast<size_t>(n)];
    }
    if (count != d.freeCount)
      Problem("data: free chain holds " + std::to_string(count) + " records, free count says " +
              std::to_string(d.freeCount));
  }

  // The page image: the cached one when the cache holds it, else from disk.
  bool PageImage(int k, int32_t page, uint8_t* img) {
    const Descriptor& d = fs_.D(k);
    if (const PageBuf* b = cache::Peek(fs_, k, page)) {
      // A buffer marked freeLink holds a free chain link instead of items, so a tree that leads
      // here gets a failure.
      if (b->freeLink) return false;
      std::memcpy(img, b->Img(), kPageImageBytes);
      return true;
    }
    uint8_t disk[kPageImageBytes];
    if (!cache::ReadPageArea(fs_, k, page, disk)) return false;
    // The count comes from the disk and sets the number of copies below, so it is limited before
    // the first item is copied into the image.
    if (GetU16(disk) > kMaxItems) return false;
    // Items are packed on disk by the key's own length, while PItem gives their places in the
    // image, so they are copied one at a time. Bytes of img after the last item are left unset.
    std::memcpy(img, disk, kPageFixed);
    for (int i = 1; i <= GetU16(disk); ++i)
      std::memcpy(PItem(img, i), disk + kPageFixed + (i - 1) * DiskItem(d.keyLength),
                  static_cast<size_t>(DiskItem(d.keyLength)));
    return true;
  }

  // What one key's walk carries through the recursion. leafDepth is -1 until the first leaf is
  // met, prevKey and prevRec count only once havePrev is set, and inTree, indexed by page number,
  // is used again by CheckPageChain.
  struct KeyWalk {
    int k = 0;
    std::vector<uint8_t> inTree;
    int leafDepth = -1;
    int64_t entries = 0;
    bool havePrev = false;
    PKey prevKey{};
    RecNo prevRec = 0;
  };

  // Root 0 means an empty tree, which must match a key count of 0. The page chain comes last
  // because it compares free pages with the finished inTree marks.
  void CheckKey(int k) {
    const Descriptor& d = fs_.D(k);
    KeyWalk w;
    w.k = k;
    w.inTree.assign(static_cast<size_t>(std::max(d.allocated, 0)) + 1, 0);
    if (d.root != 0) Visit(w, d.root, 1);
    if (w.entries != d.storedKeys)
      Problem(KeyTag(k) + "tree holds " + std::to_string(w.entries) +
              " entries, key count says " + std::to_string(d.storedKeys));
    CheckPageChain(w);
  }

  // Walks the subtree in key order. The depth limit and the inTree marks end the recursion even
  // when child links form a loop. A page that cannot be used ends its own subtree only; its
  // siblings are still visited, so the entry count may then differ as well.
  void Visit(KeyWalk& w, int32_t page, int depth) {
    const Descriptor& d = fs_.D(w.k);
    const std::string at = KeyTag(w.k) + "page " + std::to_string(page) + ": ";
    if (depth > kMaxDepth) return Problem(at + "tree deeper than 8 levels");
    if (page < 1 || page > d.allocated)
      return Problem(at + "outside the key's pages 1.." + std::to_string(d.allocated));
    if (w.inTree[static_cast<size_t>(page)]) return Problem(at + "reached twice");
    w.inTree[static_cast<size_t>(page)] = 1;
    uint8_t img[kPageImageBytes];
    if (!PageImage(w.k, page, img)) return Problem(at + "cannot be read or item count above 62");
    const int count = PCount(img);
    const bool root = depth == 1;
    // The root may hold a single item, other pages need at least kOrder. A wrong count is reported
    // and the items present are still walked.
    if (count < (root ? 1 : kOrder) || count > kMaxItems)
      Problem(at + std::to_string(count) + " items (allowed " + (root ? "1" : "31") + "..62)");
    // The leftmost child decides: without one the page is taken as a leaf, and each item is then
    // held to that.
    const bool leaf = PLeft(img) == 0;
    if (leaf) {
      // The first leaf reached sets the depth that later leaves are compared with.
      if (w.leafDepth < 0) w.leafDepth = depth;
      if (depth != w.leafDepth)
        Problem(at + "leaf at depth " + std::to_string(depth) + ", others at " +
                std::to_string(w.leafDepth));
    }
    // Slot 0 is the child left of the first item. Two items give child 0, item 1, child 1, item 2,
    // child 2, which hands the entries to Entry in ascending order.
    for (int i = 0; i <= count; ++i) {
      if (i > 0) Entry(w, at, PItem(img, i), i);
      const int32_t child = PChildAt(img, i);
      // True for a child in a leaf and for a missing child in an inner page; neither is followed.
      if ((child != 0) == leaf) {
        Problem(at + "item " + std::to_string(i) + (leaf ? " has a child in a leaf" : " has no child"));
        continue;
      }
      if (child != 0) Visit(w, child, depth + 1);
    }
  }

  void Entry(KeyWalk& w, const std::string& at, const uint8_t* item, int i) {
    const Descriptor& d = fs_.D(w.k);
    const uint8_t* key = IKey(item);
    const RecNo rec = IRec(item);
    // Counted before the tests, so faulty entries still belong to the total compared with
    // storedKeys.
    ++w.entries;
    // key[0] is the length byte. Returning here keeps an overlong key out of the copy into
    // prevKey, and the next item is compared with the last usable one.
    if (key[0] > d.keyLength) {
      Problem(at + "item " + std::to_string(i) + " key length " + std::to_string(key[0]) +
              " above " + std::to_string(d.keyLength));
      return;
    }
    // Equality is a fault too, hence >= 0.
    if (w.havePrev && Compare(w.prevKey.data(), w.prevRec, item, d.duplicates) >= 0)
      Problem(at + "item " + std::to_string(i) + " out of order");
    std::memcpy(w.prevKey.data(), key, 1u + key[0]);
    w.prevRec = rec;
    w.havePrev = true;
    if (rec < 1 || rec > fs_.D(0).allocated)
      Problem(at + "item " + std::to_string(i) + " names record " + std::to_string(rec) +
              " outside 1.." + std::to_string(fs_.D(0).allocated));
    else if (!status_.empty() && status_[static_cast<size_t>(rec)] != 0)
      Problem(at + "item " + std::to_string(i) + " names record " + std::to_string(rec) +
              ", which is not active");
  }

  // Follows the free pages as CheckRecordChain does the records. A page that is also in the tree
  // is reported without stopping, as its link may still lead on.
  void CheckPageChain(KeyWalk& w) {
    const Descriptor& d = fs_.D(w.k);
    std::vector<uint8_t> seen(w.inTree.size(), 0);
    int32_t n = d.firstFree;
    int32_t count = 0;
    while (n != kNoFree) {
      const std::string at = KeyTag(w.k) + "free chain: ";
      if (n < 1 || n > d.allocated)
        return Problem(at + "page " + std::to_string(n) + " outside 1.." +
                       std::to_string(d.allocated));
      if (seen[static_cast<size_t>(n)]) return Problem(at + "cycle at page " + std::to_string(n));
      if (w.inTree[static_cast<size_t>(n)]) Problem(at + "page " + std::to_string(n) + " is in the tree");
      seen[static_cast<size_t>(n)] = 1;
      ++count;
      if (!NextFree(w.k, n, &n)) return Problem(at + "cannot be read");
    }
    if (count != d.freeCount)
      Problem(KeyTag(w.k) + "free chain holds " + std::to_string(count) +
              " pages, free page count says " + std::to_string(d.freeCount));
  }

  bool NextFree(int k, int32_t page, int32_t* next) {
    if (const PageBuf* b = cache::Peek(fs_, k, page)) {
      // A cached page that is not marked as a free link has no next number to give.
      if (!b->freeLink) return false;
      *next = GetI32(b->Img());
      return true;
    }
    uint8_t raw[4];
    // A row holds one page of each key side by side. With a row size of 2000 and a row offset of
    // 600, page 3 starts at 3 x 2000 + 600 = 6600. The product is formed in 64 bits because it can
    // exceed 32.
    const int64_t at = static_cast<int64_t>(page) * fs_.rowSize + fs_.D(k).rowOffset;
    if (!IoReadAt(fs_.index, at, raw, 4)) return false;
    *next = GetI32(raw);
    return true;
  }

  FileSetRec& fs_;
  std::vector<int32_t> status_;
  std::vector<std::string> problems_;
};

}  // namespace

// A refused handle returns before the second Begin, which leaves the error set by Fail in place
// beside the one line.
std::vector<std::string> CheckFileSet(FileSet fs) {
  Begin();
  if (!IsOpenFileSet(fs)) {
    Fail(err::kNotOpen);
    return {"not an open file set"};
  }
  std::vector<std::string> problems = Checker(*fs).Run();
  Begin();
  return problems;
}

Status DescribeFileSet(FileSet fs, FileSetInfo& info) {
  // Cleared before the handle is tested, so a refused handle leaves default values and not those
  // of an earlier call.
  info = FileSetInfo{};
  return RunOperation([&] {
    if (!IsOpenFileSet(fs)) return void(Fail(err::kNotOpen));
    const Descriptor& d0 = fs->D(0);
    info.dataFile = fs->data.name;
    info.indexFile = fs->keyCount > 0 ? fs->index.name : "";
    info.recordLength = d0.size;
    info.allocated = d0.allocated;
    info.firstFree = d0.firstFree;
    info.freeCount = d0.freeCount;
    info.keyCount = fs->keyCount;
    info.rowSize = fs->rowSize;
    info.rowCount = fs->rowCount;
    // Key numbers start at 1, so key k ends up in info.keys[k - 1].
    for (int k = 1; k <= fs->keyCount; ++k) {
      const Descriptor& d = fs->D(k);
      info.keys.push_back(KeyInfo{d.keyLength, d.duplicates, d.size, d.rowOffset, d.root,
                                  d.allocated, d.firstFree, d.freeCount, d.storedKeys});
    }
  });
}

}  // namespace isam
