// The keys of RBCFG.XPT: the row keys and the single settings, in file
// order, each with its rendering and its reader.  This table is the only
// place that ties a key to a configuration field.
//
// Two renderings differ by key set, so that rbcfg's text carries the value
// exactly where the RBEDIT rendering would lose it:
//   paths     kRbedit upper-cased; kRbcfg as stored (host paths keep their
//             case);
//   TIMELEFT  kRbedit "0" on the left to 3 (time3: "" -> "000"); kRbcfg
//             blanks on the left to 3, which the reader trims ("" stays "").
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cfgexport/xpt_format.h"
#include "common/config.h"

namespace xpt {

// A reader's complaint about a value, or nullopt when it was stored.
using ReadResult = std::optional<std::string>;

// A family of row keys: prefix + row number zero-padded to `digits`.
struct RowKey {
  const char* prefix;   // "VALID_PREFIX_"
  int digits;           // 3 or 2
  std::size_t rows;     // rows 1..rows
  std::size_t values;   // values per line
  std::vector<std::string> (*render)(const rb::RBCFGREC& cfg, std::size_t row,
                                     KeySet keys);  // row 0-based
  ReadResult (*read)(std::span<const std::string_view> values, rb::RBCFGREC& cfg,
                     std::size_t row);
};

// A single setting: one value.
struct SettingKey {
  const char* key;
  bool extra;  // written by rbcfg only (KeySet::kRbcfg)
  std::string (*render)(const rb::RBCFGREC& cfg, KeySet keys);
  ReadResult (*read)(std::string_view value, rb::RBCFGREC& cfg);
};

std::span<const RowKey> RowKeys();          // VALID_PREFIX, BAD_AREA, SEC_LEVEL, RE_VAR_LEVEL, LOCAL_AREA
std::span<const SettingKey> SettingKeys();  // BOARD_NAME ... SCREEN_WAIT, then the extras

// Names of the enumerations in the text.  A byte outside the range is
// written as its decimal number, and a decimal number 0-255 is read back.
inline constexpr const char* kPtypeNames[] = {"NONE", "PARTIAL", "FULL"};
inline constexpr const char* kNettypeNames[] = {"MSNET", "CBISNET", "MOS386", "NONET", "NOVELL"};
inline constexpr const char* kBbstypeNames[] = {"PROBOAR", "WC2X", "WC3X"};
// Other spellings read as well: the full name of the board, as the sysop
// and bbsfixture write it.  Never written.
struct EnumAlias {
  const char* name;
  uint8_t value;
};
inline constexpr std::array<EnumAlias, 0> kNoAliases{};
inline constexpr std::array<EnumAlias, 1> kBbstypeAliases{{{"PROBOARD", 0}}};

}  // namespace xpt
