/*
 * Binds the keys of the export text to fields of RBCFGREC through two constant tables of function
 * pointers, one for numbered rows and one for single settings. A renderer turns a field into text
 * and uses the key set where the two formats differ. A reader takes the text after the separator,
 * checks it, stores it and returns nullopt, or returns a complaint that ImportText puts after the
 * key name. Row functions index the value span and the arrays unchecked, so the caller must first
 * check the value count and row number, as ApplyLine does. A row reader that fails may already
 * have stored its earlier values; ImportText therefore reads into a work copy.
 */
#include "cfgexport/xpt_keys.h"

#include <cstdint>
#include <limits>

#include "cfgexport/xpt_values.h"
#include "platform/ascii.h"

namespace xpt {
namespace {

using rb::RBCFGREC;
using rb::SECLEVREC;

// The 16-bit limits are held as int32_t, the type ReadInt takes its bounds in, so 70000 is refused
// before the narrowing cast could wrap it.
inline constexpr int32_t kS16Min = std::numeric_limits<int16_t>::min();
inline constexpr int32_t kS16Max = std::numeric_limits<int16_t>::max();
inline constexpr int32_t kU16Max = std::numeric_limits<uint16_t>::max();
inline constexpr int32_t kByteMax = 255;

// The reader's message becomes the tail of ImportText's error, as in "DIAL_WAIT: bad number
// (expected 0 to 65535)".
std::string BadNumber(int32_t lo, int32_t hi) {
  return "bad number (expected " + std::to_string(lo) + " to " + std::to_string(hi) + ")";
}
std::string TooLong(std::size_t max) {
  return "value too long (at most " + std::to_string(max) + " characters)";
}
const std::string kBadYn = "expected Y or N";

// On a bad number the field keeps its old value. After the range check the cast cannot change the
// number.
ReadResult ReadS16(std::string_view v, int16_t& out) {
  const auto n = ReadInt(v, kS16Min, kS16Max);
  if (!n) return BadNumber(kS16Min, kS16Max);
  out = static_cast<int16_t>(*n);
  return std::nullopt;
}
ReadResult ReadU16(std::string_view v, uint16_t& out) {
  const auto n = ReadInt(v, 0, kU16Max);
  if (!n) return BadNumber(0, kU16Max);
  out = static_cast<uint16_t>(*n);
  return std::nullopt;
}
ReadResult ReadBool(std::string_view v, bool& out) {
  const auto b = ReadYn(v);
  if (!b) return kBadYn;
  out = *b;
  return std::nullopt;
}
// Callers pass the result of TextValue, so max applies to the contents without quotes or trimmed
// padding. An overlong value is refused here, whereas encode() would cut it silently.
ReadResult ReadString(std::string_view v, std::size_t max, std::string& out) {
  if (v.size() > max) return TooLong(max);
  out.assign(v);
  return std::nullopt;
}
// A text value: quoted in rbcfg's text where needed (xpt_values.h).
std::string Text(std::string_view s, KeySet keys, bool inRow) {
  // The RBEDIT text gets the string unchanged even where it would not read back the same; quoting
  // belongs to kRbcfg alone.
  return keys == KeySet::kRbcfg ? QuoteIfNeeded(s, inRow) : std::string(s);
}
// Names the bool argument of Text. Single settings pass !kInRow: their value runs to the end of
// the line, so a ":" or an outer blank in it needs no quotes.
constexpr bool kInRow = true;

// --- rows --------------------------------------------------------------

std::vector<std::string> RenderPrefix(const RBCFGREC& c, std::size_t i, KeySet) {
  // One line joins two parallel arrays. Row i counts from 0, so VALID_PREFIX_001 is
  // VALIDPREFIXES[0] with TOLLCALL[0].
  return {Num3(c.VALIDPREFIXES[i].LOW), Num3(c.VALIDPREFIXES[i].HIGH), Yn(c.TOLLCALL[i])};
}
ReadResult ReadPrefix(std::span<const std::string_view> v, RBCFGREC& c, std::size_t i) {
  // v must hold three values, the count given in kRowKeys. Reading stops at the first bad one,
  // with the values before it already stored.
  if (auto e = ReadS16(v[0], c.VALIDPREFIXES[i].LOW)) return e;
  if (auto e = ReadS16(v[1], c.VALIDPREFIXES[i].HIGH)) return e;
  return ReadBool(v[2], c.TOLLCALL[i]);
}

std::vector<std::string> RenderBadArea(const RBCFGREC& c, std::size_t i, KeySet) {
  return {Num3(c.INVALIDAREA[i].LOW), Num3(c.INVALIDAREA[i].HIGH)};
}
ReadResult ReadBadArea(std::span<const std::string_view> v, RBCFGREC& c, std::size_t i) {
  if (auto e = ReadS16(v[0], c.INVALIDAREA[i].LOW)) return e;
  return ReadS16(v[1], c.INVALIDAREA[i].HIGH);
}

// OLDLEVSTR, NEWLEVSTR, LDNEWLEVSTR (text10), TIMELEFT (time3, or text3
// for rbcfg: see xpt_keys.h), EXPIREDATE, EXTRADAYS (zero3).
std::vector<std::string> RenderLevel(const SECLEVREC& r, KeySet keys) {
  // For kRbedit a TIMELEFT of "5" becomes "005" and "" becomes "000". For kRbcfg they become "  5"
  // and three blanks, which ReadLevel trims back to "5" and "".
  const char timeFill = keys == KeySet::kRbedit ? '0' : ' ';
  // Text is quoted first and padded afterwards, which leaves the padding outside the quotes. The
  // other way round, the padding itself would count as a leading blank and force quotes on short
  // names.
  return {PadLeft(Text(r.OLDLEVSTR, keys, kInRow), 10, ' '),
          PadLeft(Text(r.NEWLEVSTR, keys, kInRow), 10, ' '),
          PadLeft(Text(r.LDNEWLEVSTR, keys, kInRow), 10, ' '),
          PadLeft(Text(r.TIMELEFT, keys, kInRow), 3, timeFill),
          ZeroPad(r.EXPIREDATE, 3),
          ZeroPad(r.EXTRADAYS, 3)};
}
ReadResult ReadLevel(std::span<const std::string_view> v, SECLEVREC& r) {
  // kLeft removes only the padding PadLeft added, so a trailing blank stays part of a level name
  // and counts toward its 10 characters. TIMELEFT is trimmed on both sides.
  if (auto e = ReadString(TextValue(v[0], Trimming::kLeft), rb::kMaxLevel, r.OLDLEVSTR)) return e;
  if (auto e = ReadString(TextValue(v[1], Trimming::kLeft), rb::kMaxLevel, r.NEWLEVSTR)) return e;
  if (auto e = ReadString(TextValue(v[2], Trimming::kLeft), rb::kMaxLevel, r.LDNEWLEVSTR)) return e;
  if (auto e = ReadString(TextValue(v[3], Trimming::kBoth), rb::kMaxTimeLeft, r.TIMELEFT)) return e;
  if (auto e = ReadU16(v[4], r.EXPIREDATE)) return e;
  return ReadU16(v[5], r.EXTRADAYS);
}
// First verifications and reverifications have the same row type, so both families share
// RenderLevel and ReadLevel and differ only in the array they index.
std::vector<std::string> RenderSecLev(const RBCFGREC& c, std::size_t i, KeySet keys) {
  return RenderLevel(c.SECLEV[i], keys);
}
ReadResult ReadSecLev(std::span<const std::string_view> v, RBCFGREC& c, std::size_t i) {
  return ReadLevel(v, c.SECLEV[i]);
}
std::vector<std::string> RenderRevalLev(const RBCFGREC& c, std::size_t i, KeySet keys) {
  return RenderLevel(c.REVALLEV[i], keys);
}
ReadResult ReadRevalLev(std::span<const std::string_view> v, RBCFGREC& c, std::size_t i) {
  return ReadLevel(v, c.REVALLEV[i]);
}

std::vector<std::string> RenderArea(const RBCFGREC& c, std::size_t i, KeySet keys) {
  return {PadLeft(Text(c.AREACODE[i].ACODE, keys, kInRow), 3, ' '), Yn(c.AREACODE[i].METRO)};
}
ReadResult ReadArea(std::span<const std::string_view> v, RBCFGREC& c, std::size_t i) {
  // An unused row has an empty ACODE, which is written as three blanks; trimming on the left gives
  // the empty string back.
  if (auto e = ReadString(TextValue(v[0], Trimming::kLeft), rb::kMaxACode, c.AREACODE[i].ACODE))
    return e;
  return ReadBool(v[1], c.AREACODE[i].METRO);
}

// In file order: prefix, digits in the row number, rows, values per line, renderer, reader. The
// value count must equal what the renderer returns and the highest index the reader uses plus one,
// since ApplyLine checks lines against this number only.
constexpr RowKey kRowKeys[] = {
    {"VALID_PREFIX_", 3, rb::kNumPrefixes, 3, RenderPrefix, ReadPrefix},
    {"BAD_AREA_", 2, rb::kNumInvalidAreas, 2, RenderBadArea, ReadBadArea},
    {"SEC_LEVEL_", 2, rb::kNumLevelRows, 6, RenderSecLev, ReadSecLev},
    {"RE_VAR_LEVEL_", 2, rb::kNumLevelRows, 6, RenderRevalLev, ReadRevalLev},
    {"LOCAL_AREA_", 2, rb::kNumAreaCodes, 2, RenderArea, ReadArea},
};

// --- single settings -----------------------------------------------------

template <auto M, std::size_t Max>
std::string RenderText(const RBCFGREC& c, KeySet keys) { return Text(c.*M, keys, !kInRow); }
// Paths: upper-cased in the RBEDIT text, as stored in rbcfg's.
template <auto M, std::size_t Max>
std::string RenderPath(const RBCFGREC& c, KeySet keys) {
  // Upper-casing loses the case of a host path, so kRbcfg keeps the path as stored and quotes it
  // if its bytes need it.
  return keys == KeySet::kRbedit ? plat::AsciiUpper(c.*M) : Text(c.*M, keys, !kInRow);
}
// Nothing is trimmed, because single settings are written without padding and any blank is data.
// Quotes are still taken off a well-formed quoted value.
template <auto M, std::size_t Max>
ReadResult ReadText(std::string_view v, RBCFGREC& c) {
  return ReadString(TextValue(v, Trimming::kNone), Max, c.*M);
}

template <auto M>
std::string RenderYn(const RBCFGREC& c, KeySet) { return Yn(c.*M); }
template <auto M>
ReadResult ReadYnField(std::string_view v, RBCFGREC& c) { return ReadBool(v, c.*M); }

// Width is a minimum: with a width of 2, 3 gives "03" and 120 gives "120".
template <auto M, std::size_t Width>
std::string RenderZero(const RBCFGREC& c, KeySet) { return ZeroPad(c.*M, Width); }
template <auto M>
ReadResult ReadU16Field(std::string_view v, RBCFGREC& c) { return ReadU16(v, c.*M); }

// Written without padding, so a negative number keeps its sign directly before the digits.
template <auto M>
std::string RenderS16(const RBCFGREC& c, KeySet) { return std::to_string(c.*M); }
template <auto M>
ReadResult ReadS16Field(std::string_view v, RBCFGREC& c) { return ReadS16(v, c.*M); }

template <auto M, const auto& Names>
std::string RenderEnum(const RBCFGREC& c, KeySet) {
  // A decoded record may hold any byte here, so the ordinal is checked before it indexes Names.
  // For PROTTYPE, 1 gives "PARTIAL" and 7 gives "7".
  const auto ord = static_cast<std::size_t>(c.*M);
  return ord < std::size(Names) ? std::string(Names[ord]) : std::to_string(ord);
}
template <auto M, const auto& Names, const auto& Aliases = kNoAliases>
ReadResult ReadEnum(std::string_view v, RBCFGREC& c) {
  using E = std::remove_cvref_t<decltype(c.*M)>;
  // Names are tried first, then aliases, then a decimal number. "proboard" is upper-cased, matches
  // no entry of kBbstypeNames and is found as an alias for 0.
  const std::string name = plat::AsciiUpper(Trim(v));
  for (std::size_t i = 0; i < std::size(Names); ++i) {
    if (name == Names[i]) {
      // The position in Names is the stored ordinal, so the name arrays must stay in the order of
      // their enumerations.
      c.*M = static_cast<E>(i);
      return std::nullopt;
    }
  }
  for (const EnumAlias& a : Aliases) {
    if (name == a.name) {
      c.*M = static_cast<E>(a.value);
      return std::nullopt;
    }
  }
  // Takes back the decimal form RenderEnum writes for an out-of-range byte; "7" is stored as
  // ordinal 7, without a name.
  if (const auto n = ReadInt(name, 0, kByteMax)) {
    c.*M = static_cast<E>(*n);
    return std::nullopt;
  }
  std::string expected;
  for (const char* n : Names) expected += std::string(expected.empty() ? "" : ", ") + n;
  return "unknown value (expected " + expected + ")";
}

using C = RBCFGREC;
constexpr std::size_t kRetryWidth = 2;  // LD_RETRIES ... SCREEN_WAIT: "03", "45"
constexpr std::size_t kHourWidth = 4;   // LOW_LD_TIME, HI_LD_TIME: "0018"

// File order, with the extras after SCREEN_WAIT. The renderer and reader of an entry must name the
// same field: a mismatch between fields of one type still compiles, and a text read back would
// then fill the wrong field.
constexpr SettingKey kSettingKeys[] = {
    {"BOARD_NAME", false, RenderText<&C::BOARDNAME, rb::kMaxName>, ReadText<&C::BOARDNAME, rb::kMaxName>},
    {"DIAL_STRING", false, RenderText<&C::INITSTRING, rb::kMaxName>, ReadText<&C::INITSTRING, rb::kMaxName>},
    {"BBS_PATH", false, RenderPath<&C::CATPATH, rb::kMaxPath80>, ReadText<&C::CATPATH, rb::kMaxPath80>},
    {"USER_DB_PATH", false, RenderPath<&C::USERPATH, rb::kMaxPath80>, ReadText<&C::USERPATH, rb::kMaxPath80>},
    {"RB_DB_PATH", false, RenderPath<&C::DATPATH, rb::kMaxPath>, ReadText<&C::DATPATH, rb::kMaxPath>},
    {"RB_SCR_PATH", false, RenderPath<&C::SCRPATH, rb::kMaxPath>, ReadText<&C::SCRPATH, rb::kMaxPath>},
    {"UP_LEVEL", false, RenderText<&C::UPGRADELEVEL, rb::kMaxLevel>, ReadText<&C::UPGRADELEVEL, rb::kMaxLevel>},
    {"LD_LEVEL", false, RenderText<&C::LDLEVEL, rb::kMaxLevel>, ReadText<&C::LDLEVEL, rb::kMaxLevel>},
    {"PROT_TYPE", false, RenderEnum<&C::PROTTYPE, kPtypeNames>, ReadEnum<&C::PROTTYPE, kPtypeNames>},
    {"SAT_SUN", false, RenderYn<&C::SATSUN>, ReadYnField<&C::SATSUN>},
    {"DISCONNECT", false, RenderYn<&C::DISCONNECT>, ReadYnField<&C::DISCONNECT>},
    {"SUPPORT_LD", false, RenderYn<&C::LONGDIST>, ReadYnField<&C::LONGDIST>},
    {"LOW_LD_TIME", false, RenderZero<&C::LOWTIME, kHourWidth>, ReadU16Field<&C::LOWTIME>},
    {"HI_LD_TIME", false, RenderZero<&C::HITIME, kHourWidth>, ReadU16Field<&C::HITIME>},
    {"NET_TYPE", false, RenderEnum<&C::NETWORK, kNettypeNames>, ReadEnum<&C::NETWORK, kNettypeNames>},
    {"BBS_TYPE", false, RenderEnum<&C::BOARDTYPE, kBbstypeNames>, ReadEnum<&C::BOARDTYPE, kBbstypeNames, kBbstypeAliases>},
    {"CTS_RTS", false, RenderYn<&C::CTS>, ReadYnField<&C::CTS>},
    {"SUPPORT_ZONE", false, RenderYn<&C::SUPPORTZONE>, ReadYnField<&C::SUPPORTZONE>},
    {"ADD_PHONE", false, RenderYn<&C::ADD_PHONE>, ReadYnField<&C::ADD_PHONE>},
    {"GOTCHA_MSG", false, RenderYn<&C::GOTCHA_MSG>, ReadYnField<&C::GOTCHA_MSG>},
    {"VERIFY_MSG", false, RenderYn<&C::VERIFY_MSG>, ReadYnField<&C::VERIFY_MSG>},
    {"LD_RETRIES", false, RenderZero<&C::LD_RETRIES, kRetryWidth>, ReadU16Field<&C::LD_RETRIES>},
    {"LOCAL_RETRIES", false, RenderZero<&C::LOCAL_RETRIES, kRetryWidth>, ReadU16Field<&C::LOCAL_RETRIES>},
    {"DIAL_WAIT", false, RenderZero<&C::DIAL_WAIT, kRetryWidth>, ReadU16Field<&C::DIAL_WAIT>},
    {"SCREEN_WAIT", false, RenderZero<&C::SCREEN_WAIT, kRetryWidth>, ReadU16Field<&C::SCREEN_WAIT>},
    // rbcfg's own keys for the fields the RBEDIT format lacks.
    {"REQ_UP_LEVEL", true, RenderText<&C::REQUPLEV, rb::kMaxLevel>, ReadText<&C::REQUPLEV, rb::kMaxLevel>},
    {"SEND_ATZ", true, RenderYn<&C::SENDATZ>, ReadYnField<&C::SENDATZ>},
    {"DAYS_TO_MEMO", true, RenderS16<&C::DAYSTOMEMO>, ReadS16Field<&C::DAYSTOMEMO>},
};

}  // namespace

// The spans point at constant tables that last as long as the program, so callers may keep them.
std::span<const RowKey> RowKeys() { return kRowKeys; }
std::span<const SettingKey> SettingKeys() { return kSettingKeys; }

}  // namespace xpt
