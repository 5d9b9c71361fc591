/*
 * Turns a pending-upgrade record into a byte string and back, and keeps that string in one small
 * file per node. Encoding writes a fixed 18-byte head and then the body's fields in order;
 * decoding checks the head against the body before it reads a field. The calls that write go
 * through one helper, commit what they wrote and return a DOS error number instead of ending the
 * run. Encoder and decoder must change together, since the fields carry no names.
 */
#include "door/bbs/pending_upgrade.h"

#include <algorithm>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/le_bytes.h"

namespace door {
namespace {

namespace le = plat::le;

constexpr std::string_view kMagic{"RBPEND\x1A\x01", 8};
constexpr std::string_view kPrefix = "RBPEND.";
constexpr std::size_t kStateAt = 8;
constexpr std::size_t kFlagsAt = 9;
constexpr std::size_t kLengthAt = 10;
constexpr std::size_t kCrcAt = 14;
constexpr std::size_t kBodyAt = 18;
constexpr uint8_t kFlagStore = 0x01, kFlagUser = 0x02, kFlagUserInfo = 0x04, kFlagMail = 0x08;
constexpr uint8_t kModeReadWrite = plat::kAccessReadWrite | plat::kShareDenyWrite;

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // The cast keeps a character of 0x80 or more from being sign-extended into the upper 24 bits.
    crc ^= static_cast<uint8_t>(c);
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch. This is the common CRC-32; the text 123456789 gives 0xCBF43926.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The body's fields: each a 16-bit length and its bytes.
class FieldWriter {
 public:
  void Put(std::string_view bytes) {
    char n[2];
    le::PutU16(reinterpret_cast<uint8_t*>(n), static_cast<uint16_t>(bytes.size()));
    out_.append(n, 2);
    out_.append(bytes.substr(0, 0xFFFF));
  }
  void Put(const std::vector<uint8_t>& bytes) {
    Put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Numbers carry a length too, so 5 is written as 02 00 05 00, and the reader can reject a field
  // of the wrong size.
  void PutU16(uint16_t v) {
    uint8_t b[2];
    le::PutU16(b, v);
    Put(std::string_view(reinterpret_cast<const char*>(b), 2));
  }
  void PutI32(int32_t v) {
    uint8_t b[4];
    le::PutU32(b, static_cast<uint32_t>(v));
    Put(std::string_view(reinterpret_cast<const char*>(b), 4));
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// A failed read clears ok_ and nothing sets it again, so DecodePendingUpgrade can read all fields
// in a row and test Done once. The view does not own the body, which must outlive the reader.
class FieldReader {
 public:
  explicit FieldReader(std::string_view body) : in_(body) {}
  bool Get(std::string* s) {
    if (in_.size() < 2) return ok_ = false;
    const uint16_t n = le::GetU16(reinterpret_cast<const uint8_t*>(in_.data()));
    if (in_.size() < 2u + n) return ok_ = false;
    *s = std::string(in_.substr(2, n));
    in_.remove_prefix(2u + n);
    return true;
  }
  bool Get(std::vector<uint8_t>* v) {
    std::string s;
    if (!Get(&s)) return false;
    v->assign(s.begin(), s.end());
    return true;
  }
  bool GetU16(uint16_t* v) {
    uint8_t b[2];
    if (!GetFixed(b, sizeof b)) return false;
    *v = le::GetU16(b);
    return true;
  }
  bool GetI32(int32_t* v) {
    uint8_t b[4];
    if (!GetFixed(b, sizeof b)) return false;
    *v = static_cast<int32_t>(le::GetU32(b));
    return true;
  }
  bool Done() const { return ok_ && in_.empty(); }

 private:
  // A field of exactly n bytes.
  bool GetFixed(uint8_t* b, std::size_t n) {
    std::string s;
    // The size is checked before the copy, because b has room for n bytes only.
    if (!Get(&s) || s.size() != n) return ok_ = false;
    std::copy(s.begin(), s.end(), b);
    return true;
  }

  std::string_view in_;
  bool ok_ = true;
};

plat::DosErr WriteAll(plat::DosHandle h, uint32_t at, std::string_view bytes) {
  uint16_t put = 0;
  const plat::DosErr e =
      plat::DosWriteAt(h, at, bytes.data(), static_cast<uint16_t>(bytes.size()), &put);
  if (e != plat::kDosOk) return e;
  return put == bytes.size() ? plat::kDosOk : plat::kRtDiskWrite;  // a full disk
}

}  // namespace

std::string PendingUpgradeName(std::string_view datpath, int32_t node) {
  return std::string(datpath) + std::string(kPrefix) + std::to_string(node);
}

std::string EncodePendingUpgrade(const PendingUpgrade& p) {
  // Twelve fields follow; with every string and byte block empty the body is 9 * 2 + 2 * 4 + 6 =
  // 32 bytes and the file 50.
  FieldWriter w;
  w.Put(p.USERNAME);
  w.Put(p.PHONENUM);
  w.PutU16(p.dateVerified);
  w.Put(p.userSet);
  w.PutI32(p.recNo);
  w.Put(p.before);
  w.Put(p.after);
  w.PutU16(p.keyNo);
  w.Put(p.keyBefore);
  w.Put(p.keyAfter);
  w.Put(p.message);
  w.Put(p.messageDir);
  std::string out(kMagic);
  out.resize(kBodyAt, '\0');
  out[kStateAt] = p.state;
  out[kFlagsAt] = static_cast<char>((p.storeNumber ? kFlagStore : 0) |
                                    (p.changeUser ? kFlagUser : 0) |
                                    (p.replaceUserInfo ? kFlagUserInfo : 0) |
                                    (p.mailSysop ? kFlagMail : 0));
  auto* head = reinterpret_cast<uint8_t*>(out.data());
  le::PutU32(head + kLengthAt, static_cast<uint32_t>(w.bytes().size()));
  // The flags byte is read back out of the head, so it must be set before the CRC is taken.
  le::PutU32(head + kCrcAt, Crc32(out.substr(kFlagsAt, 1) + w.bytes()));
  return out + w.bytes();
}

bool DecodePendingUpgrade(std::string_view bytes, PendingUpgrade* p) {
  // The size test comes first, since the fixed offsets of the head are read next.
  if (bytes.size() < kBodyAt || bytes.substr(0, kMagic.size()) != kMagic) return false;
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::string_view body = bytes.substr(kBodyAt);
  if (le::GetU32(head + kLengthAt) != body.size() ||
      le::GetU32(head + kCrcAt) != Crc32(std::string(bytes.substr(kFlagsAt, 1)) + std::string(body)))
    return false;
  // The CRC does not vouch for the state, so its value is checked by itself.
  const char state = bytes[kStateAt];
  if (state != kPendingPrepared && state != kPendingCommitted) return false;
  // Decoding into a local leaves *p untouched unless the whole record is good.
  PendingUpgrade out;
  out.state = state;
  const auto flags = static_cast<uint8_t>(bytes[kFlagsAt]);
  out.storeNumber = flags & kFlagStore;
  out.changeUser = flags & kFlagUser;
  out.replaceUserInfo = flags & kFlagUserInfo;
  out.mailSysop = flags & kFlagMail;
  FieldReader r(body);
  r.Get(&out.USERNAME);
  r.Get(&out.PHONENUM);
  r.GetU16(&out.dateVerified);
  r.Get(&out.userSet);
  r.GetI32(&out.recNo);
  r.Get(&out.before);
  r.Get(&out.after);
  r.GetU16(&out.keyNo);
  r.Get(&out.keyBefore);
  r.Get(&out.keyAfter);
  r.Get(&out.message);
  r.Get(&out.messageDir);
  if (!r.Done()) return false;
  *p = std::move(out);
  return true;
}

plat::DosErr WritePendingUpgrade(const std::string& name, const PendingUpgrade& p) {
  plat::DosFile f;
  if (plat::DosErr e = f.Create(name, 0)) return e;
  if (plat::DosErr e = WriteAll(f.get(), 0, EncodePendingUpgrade(p))) return e;
  if (plat::DosErr e = plat::DosCommit(f.get())) return e;
  return f.Close();
}

plat::DosErr MarkPendingUpgrade(const std::string& name, char state) {
  plat::DosFile f;
  if (plat::DosErr e = f.Open(name, kModeReadWrite)) return e;
  // Any state but the two known ones would make DecodePendingUpgrade reject the record.
  if (plat::DosErr e = WriteAll(f.get(), kStateAt, std::string_view(&state, 1))) return e;
  if (plat::DosErr e = plat::DosCommit(f.get())) return e;
  return f.Close();
}

PendingRead ReadPendingUpgrade(const std::string& name, PendingUpgrade* p, plat::DosErr* err) {
  *err = plat::kDosOk;
  // The existence test separates a missing record from a read error; *p is filled only for kRead.
  if (!plat::DosExists(name)) return PendingRead::kNone;
  std::string bytes;
  if (plat::DosErr e = plat::DosReadWholeFile(name, &bytes)) {
    *err = e;
    return PendingRead::kFailed;
  }
  return DecodePendingUpgrade(bytes, p) ? PendingRead::kRead : PendingRead::kUnreadable;
}

plat::DosErr RemovePendingUpgrade(const std::string& name) {
  const plat::DosErr e = plat::DosDelete(name);
  // A file already gone counts as removed, so a repeated removal succeeds.
  return e == plat::kDosFileNotFound ? plat::kDosOk : e;
}

}  // namespace door
