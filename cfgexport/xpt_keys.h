// The keys of RBCFG.XPT: the row keys and the single settings, in file
// order, each with its rendering and its reader.  This table is the only
// place that ties a key to a configuration field.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  std::vector<std::string> (*render)(const rb::RBCFGREC& cfg, std::size_t row);  // row 0-based
  ReadResult (*read)(std::span<const std::string_view> values, rb::RBCFGREC& cfg,
                     std::size_t row);
};

// A single setting: one value.
struct SettingKey {
  const char* key;
  bool extra;  // written by rbcfg only (KeySet::kRbcfg)
  std::string (*render)(const rb::RBCFGREC& cfg);
  ReadResult (*read)(std::string_view value, rb::RBCFGREC& cfg);
};

std::span<const RowKey> RowKeys();          // VALID_PREFIX, BAD_AREA, SEC_LEVEL, RE_VAR_LEVEL, LOCAL_AREA
std::span<const SettingKey> SettingKeys();  // BOARD_NAME ... SCREEN_WAIT, then the extras

// Names of the enumerations in the text.  A byte outside the range is
// written as its decimal number, and a decimal number 0-255 is read back.
inline constexpr const char* kPtypeNames[] = {"NONE", "PARTIAL", "FULL"};
inline constexpr const char* kNettypeNames[] = {"MSNET", "CBISNET", "MOS386", "NONET", "NOVELL"};
inline constexpr const char* kBbstypeNames[] = {"PROBOAR", "WC2X", "WC3X"};

}  // namespace xpt
