// The sysop's key reference (docs/guide-rbcfg-keys.md) and the node-setup
// man page (man/ringback.5.scd) against the keys the export format has and
// the demo node's RBCFG.XPT, so neither can drift from the code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cfgexport/xpt_keys.h"

namespace rbtest {
namespace {

std::string Read(const std::string& relative) {
  std::ifstream in(std::string(RB_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// KEY -> its one value, for the single settings of the demo's RBCFG.XPT.
std::map<std::string, std::string> DemoValues() {
  std::map<std::string, std::string> values;
  std::istringstream in(Read("demo/node/RBCFG.XPT"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t sep = line.find(" : ");
    if (sep == std::string::npos || line.find(" : ", sep + 3) != std::string::npos) continue;
    values[line.substr(0, line.find(' '))] = line.substr(sep + 3);
  }
  return values;
}

// The reference's table row for a key: "| `KEY` | ... |", or "".
std::string RowOf(const std::string& guide, const std::string& key) {
  size_t at = guide.find("\n| `" + key + "`");
  if (at == std::string::npos) return {};
  return guide.substr(at + 1, guide.find('\n', at + 1) - at - 1);
}

TEST(SysopGuide, EverySettingIsInTheReferenceWithTheDemosValue) {
  const std::string guide = Read("docs/guide-rbcfg-keys.md");
  ASSERT_FALSE(guide.empty());
  const auto demo = DemoValues();
  for (const xpt::SettingKey& k : xpt::SettingKeys()) {
    std::string row = RowOf(guide, k.key);
    ASSERT_FALSE(row.empty()) << k.key << " is missing from the reference";
    auto value = demo.find(k.key);
    ASSERT_NE(value, demo.end()) << k.key << " is missing from demo/node/RBCFG.XPT";
    EXPECT_TRUE(row.ends_with("| `" + value->second + "` |"))
        << k.key << ": the demo has " << value->second << "; the reference says " << row;
  }
}

TEST(SysopGuide, EveryRowKeyIsInTheReferenceAndEveryKeyInTheManPage) {
  const std::string guide = Read("docs/guide-rbcfg-keys.md");
  const std::string man = Read("man/ringback.5.scd");
  ASSERT_FALSE(man.empty());
  for (const xpt::RowKey& k : xpt::RowKeys()) {
    std::string key = std::string(k.prefix) + std::string(static_cast<size_t>(k.digits), 'n');
    EXPECT_FALSE(RowOf(guide, key).empty()) << key << " is missing from the reference";
    EXPECT_NE(man.find(key), std::string::npos) << key << " is missing from ringback(5)";
  }
  for (const xpt::SettingKey& k : xpt::SettingKeys()) {
    // scdoc escapes underscores in bold text.
    std::string escaped;
    for (const char* p = k.key; *p; ++p) escaped += *p == '_' ? std::string("\\_") : std::string(1, *p);
    EXPECT_TRUE(man.find(k.key) != std::string::npos || man.find(escaped) != std::string::npos)
        << k.key << " is missing from ringback(5)";
  }
}

}  // namespace
}  // namespace rbtest
