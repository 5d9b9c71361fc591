// Writing the configuration as RBCFG.XPT text.
#include "cfgexport/xpt_format.h"
#include "cfgexport/xpt_keys.h"
#include "cfgexport/xpt_values.h"

namespace xpt {
namespace {

std::string RowName(const RowKey& k, std::size_t row) {
  // Rows count from 1 here: prefix VALID_PREFIX_ with 3 digits and row 7 gives VALID_PREFIX_007.
  return k.prefix + ZeroPad(static_cast<uint32_t>(row), static_cast<std::size_t>(k.digits));
}

std::string SettingLine(std::string_view key, const std::vector<std::string>& values) {
  std::string line(key);
  if (line.size() < kKeyWidth) line.append(kKeyWidth - line.size(), ' ');
  for (const std::string& v : values) {
    // The separator precedes the first value too, which supplies the ":" that SplitLine looks for
    // after the key.
    line += kValueSep;
    line += v;
  }
  return line;
}

}  // namespace

std::vector<std::string> ExportLines(const rb::RBCFGREC& cfg, KeySet keys) {
  std::vector<std::string> lines{kHeader, ""};
  for (const RowKey& k : RowKeys()) {
    for (std::size_t i = 0; i < k.rows; ++i) {
      // The name takes i + 1 but render takes i; ApplyLine undoes this by subtracting 1 from the
      // row number.
      lines.push_back(SettingLine(RowName(k, i + 1), k.render(cfg, i, keys)));
    }
    lines.emplace_back();
  }
  bool first = true;
  for (const SettingKey& s : SettingKeys()) {
    if (s.extra && keys != KeySet::kRbcfg) continue;
    // No blank line before the first setting, since the last row family has already left one.
    if (!first) lines.emplace_back();
    first = false;
    lines.push_back(SettingLine(s.key, {s.render(cfg, keys)}));
  }
  return lines;
}

std::string ExportText(const rb::RBCFGREC& cfg, KeySet keys) {
  std::string text;
  for (const std::string& line : ExportLines(cfg, keys)) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

}  // namespace xpt
