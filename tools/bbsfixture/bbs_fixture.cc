/*
 * Lays down the user files of three kinds of bulletin board, with some small companion files, from
 * a list of users. LayDownBoard picks the set by board name. The record makers fill a record with
 * a byte pattern that depends on the user's index and then write the known fields over it; Build
 * stores each record together with its keys. Errors travel as strings: empty means success,
 * anything else is text to show. Nothing here starts the isam engine, so that is left to the
 * caller.
 */
#include "tools/bbsfixture/bbs_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/bbs_user_keys.h"
#include "door/bbs/wildcat_cfg.h"
#include "isam/engine.h"
#include "platform/le_bytes.h"

namespace bbsfixture {
namespace {

namespace le = plat::le;

// Counts characters only; with its length byte such a string takes 36 bytes.
constexpr std::size_t kStringMax = 35;
constexpr std::size_t kUserInfoLines = 12;

std::string Failed(isam::Status failure, const std::string& what) {
  return "ENGINE ERROR " + std::to_string(failure.Error()) + " at " + what;
}

// A length-prefixed string: the length byte (at most max, and never past
// the record) and the characters.
void PutString(std::vector<uint8_t>& r, std::size_t at, const std::string& s, std::size_t max) {
  // The offset must lie inside the record, because the subtraction is unsigned and would wrap.
  // Bytes after the copied characters keep their old content.
  const std::size_t n = std::min({s.size(), max, r.size() - at - 1});
  r[at] = static_cast<uint8_t>(n);
  std::copy_n(s.begin(), n, r.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

// A record of len bytes: status 0, the pattern of user i, the name at 4.
std::vector<uint8_t> Patterned(std::size_t len, const User& u, std::size_t i) {
  std::vector<uint8_t> r(len);
  // The sum is cut to a byte: offset 100 gives 701, stored as 189, for user 0 and 714, stored as
  // 202, for user 1. Neighbouring users thus differ at each patterned offset, and a field read
  // from the wrong place does not look like an empty one.
  for (std::size_t k = 0; k < len; ++k) r[k] = static_cast<uint8_t>(k * 7 + i * 13 + 1);
  std::fill_n(r.begin(), 4, 0);
  PutString(r, kNameAt, u.name, kStringMax);
  return r;
}

struct KeyDef {
  uint8_t length;
  bool duplicates;
};

// Creates base with the keys, adds every record with keysOf(record).
template <class RecordOf, class KeysOf>
std::string Build(const std::string& base, int32_t len, const std::vector<KeyDef>& keys,
                  const std::vector<User>& users, RecordOf recordOf, KeysOf keysOf) {
  // The specs count from 0 while InsertKey below numbers the same keys from 1, so keysOf must
  // return its strings in the order of keys.
  isam::KeySpecs specs{};
  for (std::size_t k = 0; k < keys.size(); ++k)
    specs[k] = {keys[k].length, static_cast<uint8_t>(keys[k].duplicates ? 1 : 0)};
  isam::FileSet fs = nullptr;
  if (const isam::Status s =
          isam::CreateFileSet(fs, base, len, static_cast<int16_t>(keys.size()), specs);
      !s.Ok())
    return Failed(s, "creating " + base);
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::vector<uint8_t> r = recordOf(users[i], i);
    isam::RecNo rec = 0;
    // The record goes in first because this call yields the record number that its keys have to
    // point to.
    if (const isam::Status s = isam::InsertRecord(fs, rec, r.data()); !s.Ok())
      return Failed(s, "adding " + users[i].name);
    const std::vector<std::string> ks = keysOf(r, users[i]);
    for (std::size_t k = 0; k < ks.size(); ++k) {
      if (const isam::Status s = isam::InsertKey(fs, static_cast<int>(k + 1), rec, ks[k]); !s.Ok())
        return Failed(s, "key " + std::to_string(k + 1) + " of " + users[i].name);
    }
  }
  const isam::Status closed = isam::CloseFileSet(fs);
  return closed.Ok() ? "" : Failed(closed, "closing " + base);
}

std::string WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the stream is tested only afterwards; a failed open or write
  // also leaves it in the failed state.
  f.close();
  return f ? "" : path + ": cannot be written";
}


}  // namespace

std::vector<uint8_t> Wc2Record(const User& u, std::size_t i) {
  std::vector<uint8_t> r = Patterned(kWc2RecordLength, u, i);
  le::PutU32(&r[kWc2DateAt], static_cast<uint32_t>(u.wc2date));
  le::PutU16(&r[kWc2LevelAt], u.level);
  return r;
}

std::vector<uint8_t> Wc3Record(const User& u, std::size_t i) {
  std::vector<uint8_t> r = Patterned(kWc3RecordLength, u, i);
  // User numbers start at 1, so the first user in the list gets 1. The number has 16 bits and
  // serves as a unique key.
  le::PutU16(&r[kWc3UserNumberAt], static_cast<uint16_t>(i + 1));
  // Clears the length byte and the whole field, or the pattern would show behind a phone number
  // shorter than the maximum.
  std::fill_n(&r[kWc3PhoneAt], kWc3PhoneMax + 1, 0);
  PutString(r, kWc3PhoneAt, u.phone, kWc3PhoneMax);
  le::PutU16(&r[kWc3ExpireAt], u.expire);
  le::PutU16(&r[kWc3DateAt], u.date);
  // The bound leaves room for a full two-byte write, so a cut-off entry at the end of the record
  // is not overrun.
  for (std::size_t at = kWc3ConfFlagsAt; at + 2 <= r.size(); at += kWc3ConfEntry)
    le::PutU16(&r[at], kWc3ConfFlags);
  return r;
}

std::vector<uint8_t> PbRecord(const User& u, std::size_t i) {
  std::vector<uint8_t> r = Patterned(kPbRecordLength, u, i);
  le::PutU16(&r[kPbLevelAt], u.level);
  return r;
}

std::string CreateWildcat2Users(const std::string& base, const std::vector<User>& users) {
  return Build(base, kWc2RecordLength,
               {{rb::kWc2NameKeyBytes, false}, {rb::kWc2LevelKeyBytes, true}}, users, Wc2Record,
               [](const std::vector<uint8_t>&, const User& u) {
                 return std::vector<std::string>{rb::UserNameKey(u.name, rb::kWc2NameKeyBytes),
                                                 rb::Wc2LevelKey(u.level, u.name)};
               });
}

std::string CreateWildcat3Users(const std::string& base, const std::vector<User>& users) {
  return Build(base, kWc3RecordLength,
               {{rb::kWc3NameKeyBytes, false}, {2, false}, {rb::kWc3ExpireKeyBytes, true}}, users,
               Wc3Record, [](const std::vector<uint8_t>& r, const User& u) {
                 // The user number is read back from the finished record, since the index is not
                 // passed here; key and record therefore agree.
                 return std::vector<std::string>{
                     rb::Wc3NameKey(u.name), isam::WordToKey(le::GetU16(&r[kWc3UserNumberAt])),
                     isam::WordToKey(u.expire)};
               });
}

std::string CreateProBoardUsers(const std::string& base, const std::vector<User>& users) {
  return Build(base, kPbRecordLength, {{static_cast<uint8_t>(rb::kPbNameKeyMax), false}}, users,
               PbRecord, [](const std::vector<uint8_t>&, const User& u) {
                 return std::vector<std::string>{rb::ProBoardNameKey(u.name)};
               });
}

std::string CreateMessageBase(const std::string& base) {
  isam::KeySpecs specs{};
  const KeyDef keys[kMsgKeyCount] = {{2, false}, {21, false}, {21, false},
                                       {4, true},  {21, false}, {2, false}};
  for (int k = 0; k < kMsgKeyCount; ++k)
    specs[k] = {keys[k].length, static_cast<uint8_t>(keys[k].duplicates ? 1 : 0)};
  isam::FileSet fs = nullptr;
  if (const isam::Status s = isam::CreateFileSet(fs, base, kMsgSection, kMsgKeyCount, specs);
      !s.Ok())
    return Failed(s, "creating " + base);
  // The only record is this status record, and it gets no keys, so all the indexes of the new set
  // stay empty.
  std::vector<uint8_t> status(kMsgSection, 0);
  le::PutU16(&status[kMsgSection - 6], 12);
  isam::RecNo rec = 0;
  if (const isam::Status s = isam::InsertRecord(fs, rec, status.data()); !s.Ok())
    return Failed(s, "the status record of " + base);
  const isam::Status closed = isam::CloseFileSet(fs);
  return closed.Ok() ? "" : Failed(closed, "closing " + base);
}

std::string WriteMakeWild(const std::string& path, const std::string& first,
                          const std::string& last) {
  std::vector<uint8_t> r(door::kMakeWildSize, 0);
  // The field size includes the length byte, hence one character less.
  PutString(r, door::kMakeWildFirstNameAt, first, door::kMakeWildFirstNameField - 1);
  PutString(r, door::kMakeWildLastNameAt, last, kStringMax);
  return WriteFile(path, r);
}

std::string WriteConfDesc(const std::string& path, const std::string& msgDir) {
  std::vector<uint8_t> r(door::kConfDescSize, 0);
  // The limit is what remains of the record after the length byte; a longer directory is cut
  // there.
  PutString(r, door::kConfDescMsgDirAt, msgDir, door::kConfDescSize - door::kConfDescMsgDirAt - 1);
  return WriteFile(path, r);
}

std::string WriteNodeInfo(const std::string& path) {
  return WriteFile(path, std::vector<uint8_t>(door::kNodeInfoSize, 0));
}

std::string WriteUserInfo(const std::string& path, const std::string& name,
                          const std::string& profile) {
  std::string text;
  for (std::size_t n = 1; n <= kUserInfoLines; ++n) {
    if (n == 1) text += name;
    else if (n == 8) text += "60";
    else if (n == kUserInfoLines) text += profile;
    else text += "LINE " + std::to_string(n);
    text += "\r\n";
  }
  return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string LayDownBoard(const std::string& board, const std::string& dir,
                         const std::vector<User>& users) {
  // An empty dir stays empty, which makes the paths relative to the current directory.
  std::string d = dir;
  if (!d.empty() && d.back() != '/') d += '/';
  if (board == "WC2X") return CreateWildcat2Users(d + "USERFILE", users);
  if (board == "PROBOARD") return CreateProBoardUsers(d + "PROUSERS", users);
  if (board != "WC3X") return board + ": not a board type (WC2X, WC3X, PROBOARD)";
  std::string first = "SYSOP", last;
  if (!users.empty()) {
    const std::string& n = users.front().name;
    // Splits at the first space: "JOHN Q PUBLIC" gives "JOHN" and "Q PUBLIC". A name without a
    // space becomes the first name whole, with an empty last name.
    const std::size_t sp = n.find(' ');
    first = n.substr(0, sp);
    last = sp == std::string::npos ? "" : n.substr(sp + 1);
  }
  // The braced list is evaluated in full, left to right, before the loop starts. A failure
  // therefore does not stop the later writers, and only the first error is returned.
  for (const std::string& err :
       {CreateWildcat3Users(d + "ALLUSERS", users), CreateMessageBase(d + "MSG000"),
        WriteMakeWild(d + "MAKEWILD.DAT", first, last), WriteConfDesc(d + "CONFDESC.DAT", d),
        WriteNodeInfo(d + "NODEINFO.DAT")})
    if (!err.empty()) return err;
  return "";
}

}  // namespace bbsfixture
