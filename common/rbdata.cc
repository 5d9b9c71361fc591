/*
 * Converts RBDATA records between RBDATAREC and their stored bytes, and derives both index keys.
 * Both decoders fill the same struct, so a record read in the previous layout can be written by
 * EncodeRbdata in the current one. RbdataKey builds keys straight from record bytes with the same
 * PhoneKey and NameKey used for plain text, which lets CheckFileSetAndKeys have the engine compare
 * stored keys with records.
 */
#include "common/rbdata.h"

#include <algorithm>
#include <cstring>

#include "common/bbs_user_keys.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "platform/ascii.h"
#include "platform/le_bytes.h"

namespace rb {
namespace {

using plat::le::GetI32;
using plat::le::GetU16;
using plat::le::PutI32;
using plat::le::PutU16;

// string[max] at p: length byte, then `max` character bytes (zero after the
// used part).
void PutStr(uint8_t* p, std::string_view s, std::size_t max) {
  // Longer text is cut, not refused: 14 characters into string[12] store length 12 and the first
  // 12.
  const std::size_t n = std::min(s.size(), max);
  p[0] = static_cast<uint8_t>(n);
  // Clearing must come before the copy, or it would wipe the text.
  std::memset(p + 1, 0, max);
  std::memcpy(p + 1, s.data(), n);
}
std::string GetStr(const uint8_t* p, std::size_t max) {
  // A damaged length byte cannot lead past the field: 200 in a string[12] is read as 12.
  const std::size_t n = std::min<std::size_t>(p[0], max);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
// Copies nothing, so the view is valid only while the record bytes are.
std::string_view StrView(const uint8_t* p, std::size_t max) {
  return {reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], max)};
}

}  // namespace

RbdataBytes EncodeRbdata(const RBDATAREC& rec) {
  // The zero start gives the reserved bytes 4 to 7 their value; no call below writes them.
  RbdataBytes b{};
  PutI32(b.data() + kRecStatus, rec.STATUS);
  PutStr(b.data() + kRecPhone, rec.PHONENUMBER, kMaxPhone);
  PutStr(b.data() + kRecName, rec.NAME, kMaxRbName);
  PutU16(b.data() + kRecCount, rec.COUNT);
  PutU16(b.data() + kRecDate, rec.DATEVERIFIED);
  return b;
}

RBDATAREC DecodeRbdata(const uint8_t* bytes) {
  RBDATAREC r;
  r.STATUS = GetI32(bytes + kRecStatus);
  r.PHONENUMBER = GetStr(bytes + kRecPhone, kMaxPhone);
  r.NAME = GetStr(bytes + kRecName, kMaxRbName);
  r.COUNT = GetU16(bytes + kRecCount);
  r.DATEVERIFIED = GetU16(bytes + kRecDate);
  return r;
}

RBDATAREC DecodeRbdataOld(const uint8_t* bytes) {
  RBDATAREC r;
  r.STATUS = GetI32(bytes + kOldStatus);
  r.PHONENUMBER = GetStr(bytes + kOldPhone, kMaxPhone);
  r.NAME = GetStr(bytes + kOldName, kMaxRbName);
  r.COUNT = GetU16(bytes + kOldCount);
  r.DATEVERIFIED = GetU16(bytes + kOldDate);
  return r;
}

std::string NameKeyText(std::string_view name) {
  std::string up = plat::AsciiUpper(name);
  // "John Q Smith" becomes "SMITH JOHN Q". A trailing blank leaves nothing after it, so "JOHN "
  // becomes " JOHN".
  const std::size_t blank = up.rfind(' ');
  std::string out = blank == std::string::npos
                        ? up
                        : up.substr(blank + 1) + ' ' + up.substr(0, blank);
  if (out.size() > kMaxNameKeyText) out.resize(kMaxNameKeyText);
  return out;
}

std::string PhoneKey(std::string_view phone) {
  return isam::PackKey6(phone, kPhoneKeyLen);
}

std::string NameKey(std::string_view name) {
  return isam::PackKey6(NameKeyText(name), kNameKeyLen);
}

isam::KeySpecs RbdataKeySpecs() {
  isam::KeySpecs keys{};
  // Key numbers start at 1, array indexes at 0. The second value is the duplicates flag.
  keys[kPhoneKey - 1] = {kPhoneKeyLen, 0};
  keys[kNameKey - 1] = {kNameKeyLen, 1};
  return keys;
}

std::string RbdataKey(const uint8_t* record, int k) {
  if (k == kPhoneKey) return PhoneKey(StrView(record + kRecPhone, kMaxPhone));
  return NameKey(StrView(record + kRecName, kMaxRbName));
}

bool HasRbdataLayout(isam::FileSet fs) {
  isam::FileSetInfo info;
  // Ok() must come first, so that info is looked at only after it was filled.
  return isam::DescribeFileSet(fs, info).Ok() && info.recordLength == kRbdataRecLen &&
         info.keyCount == kRbdataKeyCount &&
         info.keys[kPhoneKey - 1].keyLength == kPhoneKeyLen &&
         !info.keys[kPhoneKey - 1].duplicates &&
         info.keys[kNameKey - 1].keyLength == kNameKeyLen && info.keys[kNameKey - 1].duplicates;
}

std::vector<std::string> CheckFileSetAndKeys(isam::FileSet fs) {
  std::vector<std::string> problems = isam::CheckFileSet(fs);
  // A set of another geometry gets the integrity check alone, since RbdataKey reads at RBDATA's
  // offsets.
  if (problems.empty() && HasRbdataLayout(fs)) problems = isam::CheckKeysMatchRecords(fs, RbdataKey);
  return problems;
}

std::vector<std::string> CheckFileSetAndKeys(isam::FileSet fs, std::string_view setName) {
  std::vector<std::string> problems = CheckFileSetAndKeys(fs);
  if (!problems.empty()) return problems;
  // With no matching user file the list stays empty.
  if (const BbsUserFile* f = BbsUserFileOf(fs, setName))
    problems = isam::CheckKeysMatchRecords(fs, f->build, f->keys);
  return problems;
}

}  // namespace rb
