/*
 * Builds index keys from the raw user records of three BBS programs and recognises which of their
 * user files an open set is. A static table pairs a file name with its key builder, the shortest
 * record the builder can read and the expected key lengths. BbsUserFileOf checks a set against
 * that table before handing out the builder, because the builders read fixed offsets without
 * knowing the real record length. The two Wildcat! files put the last name first through
 * LastFirst; ProBoard names keep their order.
 */
#include "common/bbs_user_keys.h"

#include <algorithm>

#include "common/rbdata.h"
#include "isam/inspect.h"
#include "platform/ascii.h"
#include "platform/le_bytes.h"

namespace rb {
namespace {

constexpr std::size_t kLastFirstSource = 80;
constexpr std::size_t kNameKeyMax = 23;
constexpr std::size_t kWc3KeySource = 30;

// The name field of a record of len bytes, cut to the record.
std::string NameOf(const uint8_t* r, std::size_t len) {
  // len is the part of the record that may be read, not its real length. The length byte is cut to
  // fit it: with len 35 and a length byte of 200, 35 - 4 - 1 = 30 characters are taken.
  if (len <= kBbsNameAt) return {};
  const std::size_t n = std::min<std::size_t>(r[kBbsNameAt], len - kBbsNameAt - 1);
  return std::string(reinterpret_cast<const char*>(r + kBbsNameAt + 1), n);
}

struct Shape {
  BbsUserFile file;
  std::size_t minRecord;
  std::vector<std::pair<int, uint8_t>> keyLengths;  // key number, key length
};

// Built on the first call and kept until the program ends, so BbsUserFileOf can return pointers
// into it.
const std::vector<Shape>& Shapes() {
  // The builders see records of at least minRecord bytes (BbsUserFileOf).
  static const std::vector<Shape> shapes = {
      {{"USERFILE", {1, kWc2LevelKey},
        [](const uint8_t* r, int k) {
          // The bound of 230 bytes equals this entry's minRecord, so the name and the level word
          // both lie inside an accepted record.
          const std::string name = NameOf(r, kWc2LevelAt + 2);
          if (k == 1) return UserNameKey(name, kWc2NameKeyBytes);
          return Wc2LevelKey(plat::le::GetU16(r + kWc2LevelAt), name);
        }},
       kWc2LevelAt + 2,
       {{1, kWc2NameKeyBytes}, {kWc2LevelKey, kWc2LevelKeyBytes}}},
      {{"ALLUSERS", {1, kWc3ExpireKey},
        [](const uint8_t* r, int k) {
          if (k == 1) return Wc3NameKey(NameOf(r, kWc3ExpireAt));
          if (k == kWc3ExpireKey) return isam::WordToKey(plat::le::GetU16(r + kWc3ExpireAt));
          return std::string();
        }},
       kWc3ExpireAt + 2,
       {{1, kWc3NameKeyBytes}, {kWc3ExpireKey, kWc3ExpireKeyBytes}}},
      {{"PROUSERS", {1},
        [](const uint8_t* r, int) {
          return ProBoardNameKey(NameOf(r, kBbsNameAt + 1 + kPbNameKeyMax));
        }},
       kBbsNameAt + 1 + kPbNameKeyMax,
       {{1, static_cast<uint8_t>(kPbNameKeyMax)}}},
  };
  return shapes;
}

// The set's file name without directory and extension, upper case.
std::string BaseName(std::string_view setName) {
  std::string_view s = setName.substr(0, setName.find(';'));
  const std::size_t slash = s.find_last_of("\\/");
  if (slash != std::string_view::npos) s = s.substr(slash + 1);
  const std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  return plat::AsciiUpper(s);
}

}  // namespace

// The BBS orders its names as RBDATA's name key does: last name first.
std::string LastFirst(std::string_view name) {
  // The cut comes before the reordering, so the word moved to the front is the last one within the
  // first 80 characters.
  return NameKeyText(name.substr(0, std::min(name.size(), kLastFirstSource)));
}

std::string UserNameKey(std::string_view name, uint8_t n) {
  std::string k = isam::PackKey6(LastFirst(name), n);
  if (k.size() > kNameKeyMax) k.resize(kNameKeyMax);
  return k;
}

std::string Wc3NameKey(std::string_view name) {
  std::string src = LastFirst(name);
  // LastFirst may give up to 40 characters or fewer than 30; padding and then cutting hands
  // PackKey6 exactly 30 bytes either way.
  src.resize(std::max(src.size(), kWc3KeySource), '\0');
  return isam::PackKey6(src.substr(0, kWc3KeySource), kWc3NameKeyBytes);
}

std::string ProBoardNameKey(std::string_view name) {
  std::string k = plat::AsciiUpper(name);
  if (k.size() > kPbNameKeyMax) k.resize(kPbNameKeyMax);
  return k;
}

std::string Wc2LevelKey(uint16_t level, std::string_view name) {
  // The level comes first, so the name part only orders entries of equal level.
  return isam::WordToKey(level) + UserNameKey(name, kWc2LevelKeyNameBytes);
}

const BbsUserFile* BbsUserFileOf(isam::FileSet fs, std::string_view setName) {
  const std::string base = BaseName(setName);
  isam::FileSetInfo info;
  if (!isam::DescribeFileSet(fs, info).Ok()) return nullptr;
  for (const Shape& s : Shapes()) {
    if (base != s.file.name) continue;
    // The sign is tested before the cast, which would turn a negative length into a huge one that
    // passes.
    if (info.recordLength < 0 || static_cast<std::size_t>(info.recordLength) < s.minRecord)
      return nullptr;
    for (const auto& [k, length] : s.keyLengths) {
      // Key numbers start at 1 and the array at 0. The count is tested first, so a set with too
      // few keys is refused without indexing past them.
      if (k > info.keyCount || info.keys[static_cast<std::size_t>(k - 1)].keyLength != length)
        return nullptr;
    }
    return &s.file;
  }
  return nullptr;
}

}  // namespace rb
