// The header check of a file set that cannot be opened (isam/inspect.h):
// the data header and every key header read as bytes, each value that the
// open refuses named in words.  Bounded by the headers' own counts; never
// writes.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "isam/headers.h"
#include "isam/index_format.h"
#include "isam/inspect.h"
#include "isam/io.h"
#include "isam/names.h"
#include "platform/dos_file.h"

namespace isam {
namespace {

std::string N(int64_t v) { return std::to_string(v); }

// A chain head: -1 (none) or a number in 1..allocated.
bool HeadOk(int32_t first, int32_t allocated) {
  // With allocated at 0 or below no number fits, and kNoFree is the one head accepted.
  return first == kNoFree || (first >= 1 && first <= allocated);
}

// Opens the files itself, since there is no open set to ask, and works on raw header bytes.
// CheckData decides whether the index is looked at: its result is the number of key headers
// CheckKeys goes through.
class HeaderCheck {
 public:
  explicit HeaderCheck(const FileSetName& parts) {
    data_.name = WithExtension(parts.dataPath, kDataExt);
    index_.name = WithExtension(parts.indexPath, kIndexExt);
  }
  // Both slots are closed here, so the early returns in the checks need no clean-up of their own.
  ~HeaderCheck() {
    IoClose(index_);
    IoClose(data_);
  }
  // A copy would close the same files a second time.
  HeaderCheck(const HeaderCheck&) = delete;
  HeaderCheck& operator=(const HeaderCheck&) = delete;

  std::vector<std::string> Run() {
    // A data file that cannot be opened gives an empty list, so no lines does not mean that the
    // headers were read.
    if (!IoOpen(data_, plat::kModeReadShared)) return {};
    const int keys = CheckData();
    if (keys > 0) CheckKeys(keys);
    return std::move(problems_);
  }

 private:
  void Problem(std::string line) { problems_.push_back(std::move(line)); }

  // The key count to go on with (0 when the data header is unusable).
  int CheckData() {
    uint32_t size = 0;
    std::array<uint8_t, kDataHeaderBytes> h{};
    if (!IoFileSize(data_, &size)) return 0;
    // Tested before the read, so that a short file gets its own line.
    if (size < kDataHeaderBytes) {
      Problem("data: the file (" + N(size) + " bytes) is shorter than its " +
              N(kDataHeaderBytes) + "-byte header");
      return 0;
    }
    if (!IoReadAt(data_, 0, h.data(), kDataHeaderBytes)) return 0;
    const int32_t firstFree = GetI32(&h[kDhFirstFree]);
    const int32_t freeCount = GetI32(&h[kDhFreeCount]);
    const int32_t allocated = GetI32(&h[kDhAllocated]);
    const int32_t length = GetI32(&h[kDhRecordLength]);
    const int keys = h[kDhKeyCount];
    // Also guards the division in the next branch, which is reached only with a length of at least
    // 21. A file of 2100 bytes with length 100 has 21 slots, one of them the header; a count of 21
    // needs 22 and is reported against the 20 held.
    if (length < kMinRecordLength) {
      Problem("data: record length " + N(length) + " below " + N(kMinRecordLength));
    } else if (allocated >= 0 && static_cast<int64_t>(allocated) + 1 > size / length) {
      Problem("data: the header counts " + N(allocated) + " records, the file holds " +
              N(size / length - 1));
    }
    if (allocated < 0) Problem("data: record count " + N(allocated) + " below 0");
    // A negative record count has its own line above; here it is taken as 0 so that the range
    // shown stays sensible.
    if (freeCount < 0 || freeCount > std::max(allocated, 0))
      Problem("data: free count " + N(freeCount) + " outside 0.." + N(std::max(allocated, 0)));
    if (!HeadOk(firstFree, allocated))
      Problem("data: free chain starts at record " + N(firstFree) + ", outside 1.." +
              N(allocated));
    // Returning 0 keeps CheckKeys from walking key headers by a count that cannot be right.
    if (keys > kMaxKeys) {
      Problem("data: key count " + N(keys) + " above " + N(kMaxKeys));
      return 0;
    }
    return keys;
  }

  // The headers lie in row 0, each at the start of its key's page, so the offset of one is the sum
  // of the page sizes before it. Keys of length 10 and 30 have pages of 62 x 19 + 6 = 1184 and 62
  // x 39 + 6 = 2424 bytes: the headers are at 0 and 1184, and a row takes 3608.
  void CheckKeys(int keys) {
    if (!IoOpen(index_, plat::kModeReadShared)) {
      Problem("index: " + index_.name + " cannot be opened (engine error " + N(EngineError) + ")");
      return;
    }
    uint32_t size = 0;
    if (!IoFileSize(index_, &size)) return;
    // Page counts are kept for the second loop, as the row size is known only after the last
    // header.
    std::vector<int32_t> allocated(static_cast<size_t>(keys) + 1, 0);
    int64_t rowSize = 0;
    for (int k = 1; k <= keys; ++k) {
      const std::string tag = "key " + N(k) + ": ";
      std::array<uint8_t, kKeyHeaderBytes> h{};
      // rowSize is still the offset of this key's header here; it becomes the full row size when
      // the loop ends.
      if (rowSize + kKeyHeaderBytes > size) {
        Problem(tag + "its header lies beyond the end of the index file (" + N(size) + " bytes)");
        return;
      }
      if (!IoReadAt(index_, rowSize, h.data(), kKeyHeaderBytes)) return;
      const int32_t pageSize = GetI32(&h[kKhPageSize]);
      const int32_t pages = GetI32(&h[kKhAllocated]);
      const int32_t freePages = GetI32(&h[kKhFreeCount]);
      const int32_t firstFree = GetI32(&h[kKhFirstFree]);
      const int32_t root = GetI32(&h[kKhRoot]);
      const int32_t stored = GetI32(&h[kKhKeyCount]);
      if (KeyLengthOfPageSize(pageSize) == 0) {
        // The later keys' headers follow this key's page size: they cannot
        // be found.
        Problem(tag + "page size " + N(pageSize) + " fits no key length (62 x (length + 9) + 6 "
                      "for a length of 1 to 30)");
        return;
      }
      if (pages < 0) Problem(tag + "page count " + N(pages) + " below 0");
      if (root < 0 || root > std::max(pages, 0))
        Problem(tag + "root page " + N(root) + " beyond the " + N(std::max(pages, 0)) +
                " pages allocated");
      if (freePages < 0 || freePages > std::max(pages, 0))
        Problem(tag + "free page count " + N(freePages) + " outside 0.." + N(std::max(pages, 0)));
      if (!HeadOk(firstFree, pages))
        Problem(tag + "free page chain starts at page " + N(firstFree) + ", outside 1.." +
                N(pages));
      if (stored < 0) Problem(tag + "key count " + N(stored) + " below 0");
      allocated[static_cast<size_t>(k)] = pages;
      rowSize += pageSize;
    }
    // rowSize cannot be 0: there is at least one key, and each page size passed the test above. A
    // file of 36080 bytes with rows of 3608 has 10 rows, which leaves room for 9 pages of each
    // key.
    const int64_t rows = size / rowSize;  // row 0, the headers, included
    for (int k = 1; k <= keys; ++k) {
      const int32_t pages = allocated[static_cast<size_t>(k)];
      // A negative count already has its line from the first loop.
      if (pages >= 0 && pages + 1 > rows)
        Problem("key " + N(k) + ": " + N(pages) + " pages allocated, the index file holds " +
                N(std::max<int64_t>(rows - 1, 0)));
    }
  }

  FileSlot data_, index_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckHeaders(std::string_view name) {
  // Saved before the check because its own file calls can change both values. The temporary
  // HeaderCheck is destroyed at the end of the statement that runs it, so its closes also come
  // before the values are put back.
  const bool ok = EngineOK;
  const uint16_t error = EngineError;
  std::vector<std::string> problems = HeaderCheck(SplitFileSetName(name)).Run();
  EngineOK = ok;  // the caller's status is the failed open's
  EngineError = error;
  return problems;
}

}  // namespace isam
