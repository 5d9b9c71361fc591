/*
 * Reads the three network numbers from environment settings through one parser that folds each
 * kind of bad input into -1.
 */
#include "platform/netinfo.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace plat {
namespace {

// Largest number accepted from a setting; anything longer is garbage.
constexpr int32_t kMaxSetting = 1000000;

int32_t ReadNumber(const char* name) {
  const std::string raw = GetEnv(name);
  std::string_view text(raw);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return -1;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow through ec and stops at the first non-digit, so "12a" leaves end
  // at the a and is refused; "+5" fails too, as no plus sign is accepted.
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  if (value < 0 || value > kMaxSetting) return -1;
  return value;
}

}  // namespace

int32_t NetConnectionNumber() { return ReadNumber(kEnvNetConnection); }
int32_t NetMaxConnections() { return ReadNumber(kEnvNetMaxConn); }
int32_t NetTaskNumber() { return ReadNumber(kEnvNetTask); }

}  // namespace plat
