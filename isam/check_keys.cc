// The key-against-record check (isam/inspect.h): the keys a set's records
// give under the caller's key builder compared with the entries its trees
// hold.
#include <string>
#include <vector>

#include "isam/fileset.h"
#include "isam/inspect.h"

namespace isam {
namespace {

// Equal to the longest key, so a key of up to 30 bytes is shown whole, as at most 60 digits.
constexpr std::size_t kMaxHexBytes = 30;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < kMaxHexBytes; ++i) {
    // char may be signed; without the cast a byte of 0x80 or more could give a negative index into
    // kDigits.
    const auto b = static_cast<uint8_t>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out.empty() ? "(empty)" : out;
}

bool ActiveStatus(const uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

// Slot 0 of each list is unused. An inactive record keeps an empty string, as does a record whose
// builder returns one.
struct Expected {
  std::vector<uint8_t> active;           // per record number
  std::vector<std::vector<std::string>> keys;  // [k-1][record]: the key it should have
};

// Reads the records once for all of the set's keys, even when the caller asks for a few. One
// unreadable record ends the comparison, because its entries could not be judged.
bool ReadExpected(FileSet fs, const KeyBuilder& build, Expected& e,
                  std::vector<std::string>& problems) {
  const int32_t allocated = fs->D(0).allocated;
  e.active.assign(static_cast<std::size_t>(allocated) + 1, 0);
  e.keys.assign(static_cast<std::size_t>(fs->keyCount),
                std::vector<std::string>(static_cast<std::size_t>(allocated) + 1));
  std::vector<uint8_t> rec(static_cast<std::size_t>(fs->D(0).size));
  for (RecNo r = 1; r <= allocated; ++r) {
    if (const Status read = ReadRecord(fs, r, rec.data()); !read.Ok()) {
      problems.push_back("record " + std::to_string(r) + ": cannot be read (error " +
                         std::to_string(read.Error()) + ")");
      return false;
    }
    if (!ActiveStatus(rec.data())) continue;
    e.active[static_cast<std::size_t>(r)] = 1;
    for (int k = 1; k <= fs->keyCount; ++k) {
      std::string key = build(rec.data(), k);
      // Cut to the engine's longest key, so that an overlong result of the builder is compared as
      // 30 bytes.
      if (key.size() > static_cast<std::size_t>(kMaxKeyLength)) key.resize(kMaxKeyLength);
      e.keys[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(r)] = std::move(key);
    }
  }
  return true;
}

// Walks the entries in key order and ticks off the records they name, then looks for active
// records left over. The walk resets and moves the key's own cursor, so the caller's place in that
// key is not kept.
void MatchKey(FileSet fs, int k, const Expected& e, std::vector<std::string>& problems) {
  const std::string tag = "key " + std::to_string(k) + ": ";
  const std::vector<std::string>& want = e.keys[static_cast<std::size_t>(k - 1)];
  std::vector<uint8_t> seen(want.size(), 0);
  RecNo rec = 0;
  std::string key;
  (void)ResetCursor(fs, k);  // one of the set's keys: no failure
  // Bounds the walk should the entries never end: with 10 stored keys at most 11 entries are
  // looked at, one more than the count allows.
  const int64_t limit = static_cast<int64_t>(fs->D(k).storedKeys) + 1;
  int64_t steps = 0;
  Status step = StepNext(fs, k, rec, key);
  for (; step.Ok() && steps < limit; step = StepNext(fs, k, rec, key), ++steps) {
    const std::string entry = tag + "entry " + Hex(key) + " names record " + std::to_string(rec);
    // The range is tested first because rec is the index into active.
    if (rec < 1 || static_cast<std::size_t>(rec) >= want.size() ||
        !e.active[static_cast<std::size_t>(rec)]) {
      problems.push_back(entry + ", which is not an active record");
      continue;
    }
    const auto r = static_cast<std::size_t>(rec);
    if (seen[r]) {
      problems.push_back(entry + ", which has another entry in this key");
    } else if (key != want[r]) {
      problems.push_back(entry + ", whose key is " + Hex(want[r]));
    }
    seen[r] = 1;
  }
  // kEndOfKey is the normal finish. After another error the pass below is skipped, since records
  // not yet reached would be reported as having no entry.
  if (!step.Ok() && step.Error() != err::kEndOfKey) {
    problems.push_back(tag + "cannot be walked (error " + std::to_string(step.Error()) + ")");
    return;
  }
  for (std::size_t r = 1; r < want.size(); ++r) {
    // An empty expected key means that no entry is required; an entry found for such a record was
    // already reported above as a mismatch.
    if (e.active[r] && !want[r].empty() && !seen[r])
      problems.push_back(tag + "record " + std::to_string(r) + " has no entry (its key is " +
                         Hex(want[r]) + ")");
  }
}

}  // namespace

// A handle that is not open leaves the list empty, and the overload called below refuses it.
std::vector<std::string> CheckKeysMatchRecords(FileSet fs, const KeyBuilder& build) {
  std::vector<int> all;
  if (IsOpenFileSet(fs)) {
    for (int k = 1; k <= fs->keyCount; ++k) all.push_back(k);
  }
  return CheckKeysMatchRecords(fs, build, all);
}

std::vector<std::string> CheckKeysMatchRecords(FileSet fs, const KeyBuilder& build,
                                               const std::vector<int>& keys) {
  Begin();
  if (!IsOpenFileSet(fs)) {
    Fail(err::kNotOpen);
    return {"not an open file set"};
  }
  std::vector<std::string> problems;
  Expected e;
  if (ReadExpected(fs, build, e, problems)) {
    for (int k : keys) {
      // Numbers outside the set's keys are passed over without a line.
      if (k >= 1 && k <= fs->keyCount) MatchKey(fs, k, e, problems);
    }
  }
  Begin();
  return problems;
}

}  // namespace isam
