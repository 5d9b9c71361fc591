// Reading RBCFG.XPT text back into a configuration.
//
// A line is: key, blanks, ":" and then the values.  For a single setting the
// value is everything after ": " up to the line end (blanks kept: a board
// name may end in one; a line cut right after the ":" is an empty value).
// Row values are separated by " : ".
#include <algorithm>
#include <set>

#include "cfgexport/xpt_format.h"
#include "cfgexport/xpt_keys.h"
#include "cfgexport/xpt_values.h"
#include "common/config_convert.h"
#include "platform/ascii.h"

namespace xpt {
namespace {

struct Line {
  std::string key;         // upper-cased
  std::string_view rest;   // after ": "
};

// Splits "KEY   : rest"; false when there is no ":" after the key.
bool SplitLine(std::string_view text, Line* out) {
  const std::size_t keyEnd = std::min(text.find(' '), text.find(':'));
  if (keyEnd == 0 || keyEnd == std::string_view::npos) return false;
  std::string_view after = TrimLeft(text.substr(keyEnd));
  if (after.empty() || after.front() != ':') return false;
  after.remove_prefix(1);
  if (!after.empty() && after.front() == ' ') after.remove_prefix(1);
  out->key = plat::AsciiUpper(text.substr(0, keyEnd));
  out->rest = after;
  return true;
}

// Where the value starting at rest[0] ends: after a well-formed quoted text
// followed by " : " or the end of the line (xpt_values.h), else at the next
// " : ".
std::size_t ValueEnd(std::string_view rest) {
  const std::string_view sep = kValueSep;
  const std::size_t start = rest.find_first_not_of(' ');
  if (start != std::string_view::npos && rest[start] == '"') {
    const std::size_t end = QuotedEnd(rest, start);
    if (end != std::string_view::npos &&
        (rest.substr(end).starts_with(sep) || Trim(rest.substr(end)).empty()))
      return end;
  }
  return rest.find(sep);
}

std::vector<std::string_view> SplitValues(std::string_view rest) {
  std::vector<std::string_view> values;
  const std::string_view sep = kValueSep;
  for (;;) {
    const std::size_t at = ValueEnd(rest);
    if (at == std::string_view::npos || !rest.substr(at).starts_with(sep)) break;
    values.push_back(rest.substr(0, at));
    rest.remove_prefix(at + sep.size());
  }
  values.push_back(rest);
  return values;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Applies one line; returns an error message or nullopt.
ReadResult ApplyLine(const Line& line, rb::RBCFGREC& cfg) {
  for (const SettingKey& s : SettingKeys()) {
    if (line.key == s.key) return s.read(line.rest, cfg);
  }
  for (const RowKey& k : RowKeys()) {
    const std::string_view prefix = k.prefix;
    const std::string_view key = line.key;
    if (!key.starts_with(prefix) || !AllDigits(key.substr(prefix.size()))) continue;
    const auto row = ReadInt(key.substr(prefix.size()), 1, static_cast<int32_t>(k.rows));
    if (!row) {
      return "row number out of range (1 to " + std::to_string(k.rows) + ")";
    }
    const std::vector<std::string_view> values = SplitValues(line.rest);
    if (values.size() != k.values) {
      return "expected " + std::to_string(k.values) + " values, found " +
             std::to_string(values.size());
    }
    return k.read(values, cfg, static_cast<std::size_t>(*row - 1));
  }
  return "unknown key";
}

}  // namespace

bool ImportText(std::string_view text, rb::RBCFGREC* cfg, ImportError* err) {
  text = text.substr(0, text.find(kDosEndOfFile));
  rb::RBCFGREC work = rb::DefaultCfg();
  std::set<std::string> seen;
  int number = 0;
  auto fail = [&](std::string message) {
    *err = {number, std::move(message)};
    return false;
  };
  while (!text.empty()) {
    ++number;
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (Trim(raw).empty() || raw == kHeader) continue;

    Line line;
    if (!SplitLine(TrimLeft(raw), &line)) return fail("expected KEY : value");
    if (!seen.insert(line.key).second) return fail("key " + line.key + " given twice");
    if (auto e = ApplyLine(line, work)) return fail(line.key + ": " + *e);
  }
  *cfg = std::move(work);
  return true;
}

}  // namespace xpt
