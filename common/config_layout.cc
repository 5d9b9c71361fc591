// The field tables of RBCFG.DAT and the codec that walks them.
//
// Each table row binds a documented field (name, offset, kind, size) to a
// member of the C++ record; the codec for a row is chosen by the member's
// type: strings, Booleans, 16-bit integers, enumerations, byte blocks, and
// arrays of any of these or of a sub-record that has a table of its own.
// Row arrays split the field's size evenly among their rows.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "common/config.h"
#include "common/config_layout.h"
#include "platform/le_bytes.h"

namespace rb {
namespace {

// Counts length bytes clamped while decoding one record.
struct DecodeState {
  int mended = 0;
};

// One table row for a member of T. get and put receive p already moved to the field's first byte,
// so the codecs below never see a record offset.
template <class T>
struct Field {
  FieldInfo info;
  void (*get)(const uint8_t* p, uint16_t size, T& rec, DecodeState& st);
  void (*put)(uint8_t* p, uint16_t size, const T& rec);
};

// Every sub-record type with a table declares it here.
template <class T>
struct Table;

// --- leaf codecs -----------------------------------------------------------

void Get(const uint8_t* p, uint16_t size, std::string& s, DecodeState& st) {
  // size includes the length byte, so it must be at least 1. For size 41, max is 40; a length byte
  // of 200 is cut to 40 and counted once in st.mended.
  const std::size_t max = size - 1u;
  std::size_t len = p[0];
  if (len > max) {  // outside input: never read past the declared field
    len = max;
    ++st.mended;
  }
  s.assign(reinterpret_cast<const char*>(p + 1), len);
}
void Put(uint8_t* p, uint16_t size, const std::string& s) {
  // A string longer than the field is cut here without a count. Since size is at most 256 in the
  // tables, len fits the length byte.
  const std::size_t len = std::min<std::size_t>(s.size(), size - 1u);
  p[0] = static_cast<uint8_t>(len);
  std::copy_n(s.data(), len, p + 1);
  // Clears what follows the text: "ABC" in a 41-byte field leaves 37 zeros. Decoding keeps just
  // the used characters, so bytes that stood behind them in a file that was read do not survive a
  // decode and encode.
  std::fill(p + 1 + len, p + size, uint8_t{0});
}

// Any nonzero byte reads as true and is written back as 1.
void Get(const uint8_t* p, uint16_t, bool& b, DecodeState&) { b = p[0] != 0; }
void Put(uint8_t* p, uint16_t, bool b) { p[0] = b ? 1 : 0; }

void Get(const uint8_t* p, uint16_t, uint8_t& v, DecodeState&) { v = p[0]; }
void Put(uint8_t* p, uint16_t, uint8_t v) { p[0] = v; }

void Get(const uint8_t* p, uint16_t, uint16_t& v, DecodeState&) { v = plat::le::GetU16(p); }
void Put(uint8_t* p, uint16_t, uint16_t v) { plat::le::PutU16(p, v); }

void Get(const uint8_t* p, uint16_t size, int16_t& v, DecodeState& st) {
  uint16_t u = 0;
  Get(p, size, u, st);
  // Reuses the little-endian unsigned read and reinterprets the bits: bytes FE FF give 0xFFFE,
  // which becomes -2.
  v = static_cast<int16_t>(u);
}
void Put(uint8_t* p, uint16_t size, int16_t v) {
  // The cast selects the uint16_t overload; without it this function would call itself.
  Put(p, size, static_cast<uint16_t>(v));
}

template <class E>
  requires std::is_enum_v<E>
void Get(const uint8_t* p, uint16_t, E& v, DecodeState&) {
  // Takes one byte, whatever the width of the enum's underlying type.
  v = static_cast<E>(p[0]);
}
template <class E>
  requires std::is_enum_v<E>
void Put(uint8_t* p, uint16_t, E v) {
  p[0] = static_cast<uint8_t>(v);
}

// --- composites ------------------------------------------------------------

template <class T>
  requires requires { Table<T>::kFields; }
// Chosen for types that have a Table. The size argument is not used, because each row brings its
// own size and offset, the latter counted from p.
void Get(const uint8_t* p, uint16_t, T& rec, DecodeState& st) {
  for (const auto& f : Table<T>::kFields) f.get(p + f.info.offset, f.info.size, rec, st);
}
template <class T>
  requires requires { Table<T>::kFields; }
void Put(uint8_t* p, uint16_t, const T& rec) {
  for (const auto& f : Table<T>::kFields) f.put(p + f.info.offset, f.info.size, rec);
}

template <class E, std::size_t N>
void Get(const uint8_t* p, uint16_t size, std::array<E, N>& rows, DecodeState& st) {
  // The row stride comes from the field size: VALIDPREFIXES has 800 / 200 = 4 bytes a row, so row
  // 3 starts at p + 12. size must be a multiple of N, or the remaining bytes at the end would be
  // passed over.
  const uint16_t row = static_cast<uint16_t>(size / N);
  for (std::size_t i = 0; i < N; ++i) Get(p + i * row, row, rows[i], st);
}
template <class E, std::size_t N>
void Put(uint8_t* p, uint16_t size, const std::array<E, N>& rows) {
  const uint16_t row = static_cast<uint16_t>(size / N);
  // The element type picks the codec again, so a byte block is written as N one-byte rows and
  // AREACODE as 11 sub-records of 5 bytes.
  for (std::size_t i = 0; i < N; ++i) Put(p + i * row, row, rows[i]);
}

// --- binding a table row to a member ---------------------------------------

template <auto M>
struct MemberOf;
// Takes the class out of a member pointer. The pointer's type names the class that declares the
// member, so listing an inherited CfgCommon member in a tail table would yield Field<CfgCommon>
// and fail to compile.
template <class C, class V, V C::*M>
struct MemberOf<M> {
  using Class = C;
};

// M is a template argument, so the lambdas capture nothing and convert to the plain function
// pointers in Field. That lets the tables be constexpr. kind is stored for the layout listings and
// has no part in choosing the codec.
template <auto M>
constexpr Field<typename MemberOf<M>::Class> F(const char* name, uint16_t offset,
                                               FieldKind kind, uint16_t size) {
  using C = typename MemberOf<M>::Class;
  return {{name, offset, kind, size},
          [](const uint8_t* p, uint16_t n, C& rec, DecodeState& st) { Get(p, n, rec.*M, st); },
          [](uint8_t* p, uint16_t n, const C& rec) { Put(p, n, rec.*M); }};
}

using K = FieldKind;

// The sub-record tables must stand before the record tables that hold rows of them, since the
// codecs look up Table<T> and a specialisation has to be declared before its first use.
template <>
struct Table<RANGEREC> {
  static constexpr Field<RANGEREC> kFields[] = {
      F<&RANGEREC::LOW>("LOW", 0, K::kInt16, 2),
      F<&RANGEREC::HIGH>("HIGH", 2, K::kInt16, 2),
  };
};

template <>
struct Table<ACODEREC> {
  static constexpr Field<ACODEREC> kFields[] = {
      F<&ACODEREC::ACODE>("ACODE", 0, K::kString, 4),
      F<&ACODEREC::METRO>("METRO", 4, K::kBool, 1),
  };
};

template <>
struct Table<SECLEVREC> {
  static constexpr Field<SECLEVREC> kFields[] = {
      F<&SECLEVREC::OLDLEVSTR>("OLDLEVSTR", 0, K::kString, 11),
      F<&SECLEVREC::NEWLEVSTR>("NEWLEVSTR", 11, K::kString, 11),
      F<&SECLEVREC::LDNEWLEVSTR>("LDNEWLEVSTR", 22, K::kString, 11),
      F<&SECLEVREC::TIMELEFT>("TIMELEFT", 33, K::kString, 4),
      F<&SECLEVREC::EXPIREDATE>("EXPIREDATE", 37, K::kUInt16, 2),
      F<&SECLEVREC::EXTRADAYS>("EXTRADAYS", 39, K::kUInt16, 2),
  };
};

template <>
struct Table<SECLEVREC1> {
  static constexpr Field<SECLEVREC1> kFields[] = {
      F<&SECLEVREC1::OLDLEVSTR>("OLDLEVSTR", 0, K::kString, 11),
      F<&SECLEVREC1::NEWLEVSTR>("NEWLEVSTR", 11, K::kString, 11),
      F<&SECLEVREC1::TIMELEFT>("TIMELEFT", 22, K::kString, 4),
      F<&SECLEVREC1::EXPIREDATE>("EXPIREDATE", 26, K::kUInt16, 2),
  };
};

// The part both layouts share. Its rows are decoded into the CfgCommon part of either record, so a
// change here moves the start of both tails.
template <>
struct Table<CfgCommon> {
  using C = CfgCommon;
  static constexpr Field<C> kFields[] = {
      F<&C::VALIDPREFIXES>("VALIDPREFIXES", 0, K::kRangeRows, 800),
      F<&C::TOLLCALL>("TOLLCALL", 800, K::kBoolRows, 200),
      F<&C::INVALIDAREA>("INVALIDAREA", 1000, K::kRangeRows, 40),
      F<&C::BOARDNAME>("BOARDNAME", 1040, K::kString, 41),
      F<&C::INITSTRING>("INITSTRING", 1081, K::kString, 41),
      F<&C::CATPATH>("CATPATH", 1122, K::kString, 81),
      F<&C::USERPATH>("USERPATH", 1203, K::kString, 81),
      F<&C::AREACODE>("AREACODE", 1284, K::kACodeRows, 55),
      F<&C::UPGRADELEVEL>("UPGRADELEVEL", 1339, K::kString, 11),
      F<&C::LDLEVEL>("LDLEVEL", 1350, K::kString, 11),
      F<&C::PROTTYPE>("PROTTYPE", 1361, K::kEnum, 1),
      F<&C::RESERVED>("RESERVED", 1362, K::kBytes, 8),
      F<&C::SATSUN>("SATSUN", 1370, K::kBool, 1),
      F<&C::DISCONNECT>("DISCONNECT", 1371, K::kBool, 1),
      F<&C::LONGDIST>("LONGDIST", 1372, K::kBool, 1),
      F<&C::LOWTIME>("LOWTIME", 1373, K::kUInt16, 2),
      F<&C::HITIME>("HITIME", 1375, K::kUInt16, 2),
      F<&C::NETWORK>("NETWORK", 1377, K::kEnum, 1),
      F<&C::DATPATH>("DATPATH", 1378, K::kString, 256),
      F<&C::DAYSTOMEMO>("DAYSTOMEMO", 1634, K::kInt16, 2),
      F<&C::SCRPATH>("SCRPATH", 1636, K::kString, 256),
      F<&C::BOARDTYPE>("BOARDTYPE", 1892, K::kEnum, 1),
      F<&C::CTS>("CTS", 1893, K::kBool, 1),
      F<&C::SENDATZ>("SENDATZ", 1894, K::kBool, 1),
      F<&C::REQUPLEV>("REQUPLEV", 1895, K::kString, 11),
  };
};

// The tails: offsets from the start of the whole record.
template <>
struct Table<RBCFGREC> {
  using C = RBCFGREC;
  static constexpr Field<C> kFields[] = {
      F<&C::SECLEV>("SECLEV", 1906, K::kSecLevRows, 410),
      F<&C::SUPPORTZONE>("SUPPORTZONE", 2316, K::kBool, 1),
      F<&C::REVALLEV>("REVALLEV", 2317, K::kSecLevRows, 410),
      F<&C::ADD_PHONE>("ADD_PHONE", 2727, K::kBool, 1),
      F<&C::GOTCHA_MSG>("GOTCHA_MSG", 2728, K::kBool, 1),
      F<&C::VERIFY_MSG>("VERIFY_MSG", 2729, K::kBool, 1),
      F<&C::LD_RETRIES>("LD_RETRIES", 2730, K::kUInt16, 2),
      F<&C::LOCAL_RETRIES>("LOCAL_RETRIES", 2732, K::kUInt16, 2),
      F<&C::DIAL_WAIT>("DIAL_WAIT", 2734, K::kUInt16, 2),
      F<&C::SCREEN_WAIT>("SCREEN_WAIT", 2736, K::kUInt16, 2),
      F<&C::BLANK>("BLANK", 2738, K::kBytes, 124),
  };
};

// The tail of the previous layout. Its level rows are 28 bytes instead of 41, so everything after
// SECLEV lies at other offsets than in RBCFGREC.
template <>
struct Table<RBCFGREC1> {
  using C = RBCFGREC1;
  static constexpr Field<C> kFields[] = {
      F<&C::SECLEV>("SECLEV", 1906, K::kSecLev1Rows, 280),
      F<&C::SUPPORTZONE>("SUPPORTZONE", 2186, K::kBool, 1),
      F<&C::REVALLEV>("REVALLEV", 2187, K::kSecLev1Rows, 280),
      F<&C::BLANK>("BLANK", 2467, K::kBytes, 128),
  };
};

// Each table covers its record without gap or overlap, starting at `start`;
// returns the end offset.
template <class T>
constexpr std::size_t TableEnd(std::size_t start) {
  std::size_t at = start;
  for (const auto& f : Table<T>::kFields) {
    // 0 marks a row that does not start where the one before it ended. The expected ends below are
    // all nonzero, so a wrong offset stops the build.
    if (f.info.offset != at) return 0;
    at += f.info.size;
  }
  return at;
}
static_assert(TableEnd<RANGEREC>(0) == 4);
static_assert(TableEnd<ACODEREC>(0) == 5);
// This must equal the row stride the array codec derives: SECLEV has 410 / 10 = 41 bytes, and the
// previous layout 280 / 10 = 28.
static_assert(TableEnd<SECLEVREC>(0) == 41);
static_assert(TableEnd<SECLEVREC1>(0) == 28);
inline constexpr std::size_t kCommonEnd = TableEnd<CfgCommon>(0);
static_assert(kCommonEnd == 1906);
// The tail has to begin exactly at 1906 and fill the record: BLANK at 2738 with 124 bytes ends at
// 2862.
static_assert(TableEnd<RBCFGREC>(kCommonEnd) == kCfgRecSize);
static_assert(TableEnd<RBCFGREC1>(kCommonEnd) == kCfgRec1Size);

template <class T>
std::vector<FieldInfo> Infos() {
  std::vector<FieldInfo> out;
  for (const auto& f : Table<T>::kFields) out.push_back(f.info);
  return out;
}

// Joins the common rows and the tail rows. Both count offsets from the start of the whole record,
// so the joined list needs no adjusting.
template <class Rec>
std::vector<FieldInfo> RecordInfos() {
  std::vector<FieldInfo> out = Infos<CfgCommon>();
  for (const auto& f : Table<Rec>::kFields) out.push_back(f.info);
  return out;
}

template <class Rec, std::size_t N>
Rec DecodeRecord(const std::array<uint8_t, N>& bytes, int* mended) {
  Rec rec;
  // One counter serves both passes, so mended covers the common part and the tail together.
  DecodeState st;
  // The cast makes the codec use CfgCommon's table; the next call takes the tail's table. Both get
  // the start of the buffer because the tail offsets already include the common 1906 bytes.
  Get(bytes.data(), static_cast<uint16_t>(N), static_cast<CfgCommon&>(rec), st);
  Get(bytes.data(), static_cast<uint16_t>(N), rec, st);
  // A caller that does not want the count may pass null.
  if (mended) *mended = st.mended;
  return rec;
}

// Mirrors DecodeRecord: the common table first, then the tail, into one buffer. Together the
// tables cover all N bytes.
template <class Rec, std::size_t N>
std::array<uint8_t, N> EncodeRecord(const Rec& rec) {
  std::array<uint8_t, N> bytes{};
  Put(bytes.data(), static_cast<uint16_t>(N), static_cast<const CfgCommon&>(rec));
  Put(bytes.data(), static_cast<uint16_t>(N), rec);
  return bytes;
}

}  // namespace

RBCFGREC RBCFGREC::decode(const CfgBytes& bytes, int* mended) {
  return DecodeRecord<RBCFGREC>(bytes, mended);
}
// The size is spelled out because N appears only in the return type and cannot be deduced.
CfgBytes RBCFGREC::encode() const { return EncodeRecord<RBCFGREC, kCfgRecSize>(*this); }

RBCFGREC1 RBCFGREC1::decode(const CfgBytes1& bytes, int* mended) {
  return DecodeRecord<RBCFGREC1>(bytes, mended);
}
CfgBytes1 RBCFGREC1::encode() const { return EncodeRecord<RBCFGREC1, kCfgRec1Size>(*this); }

// The list is built on the first call and kept in a static, so the returned span stays valid after
// the call. The other layout functions work the same way.
std::span<const FieldInfo> CfgRecLayout() {
  static const std::vector<FieldInfo> kInfos = RecordInfos<RBCFGREC>();
  return kInfos;
}
std::span<const FieldInfo> CfgRec1Layout() {
  static const std::vector<FieldInfo> kInfos = RecordInfos<RBCFGREC1>();
  return kInfos;
}
std::span<const FieldInfo> ACodeLayout() {
  static const std::vector<FieldInfo> kInfos = Infos<ACODEREC>();
  return kInfos;
}
// Offsets here count from the start of one row. TIMELEFT in row 2 of SECLEV, counting from 0, is
// at 1906 + 2 * 41 + 33 = 2021 in the file.
std::span<const FieldInfo> SecLevLayout() {
  static const std::vector<FieldInfo> kInfos = Infos<SECLEVREC>();
  return kInfos;
}
std::span<const FieldInfo> SecLev1Layout() {
  static const std::vector<FieldInfo> kInfos = Infos<SECLEVREC1>();
  return kInfos;
}
std::span<const FieldInfo> RangeLayout() {
  static const std::vector<FieldInfo> kInfos = Infos<RANGEREC>();
  return kInfos;
}

}  // namespace rb
