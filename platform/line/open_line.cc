/*
 * Chooses the line backend from the word before the first colon of a setting and hands it the
 * remainder.
 */
#include "platform/line/line.h"
#include "platform/line/modem_line.h"
#include "platform/line/rfc2217_line.h"
#include "platform/line/tty_line.h"

namespace plat::line {

std::unique_ptr<Line> OpenLine(const std::string& setting, std::string* error) {
  // Only the first colon splits, so "rfc2217:host:23" gives kind rfc2217 and rest host:23;
  // "modem:" alone has an empty rest and is refused.
  auto colon = setting.find(':');
  std::string kind = setting.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : setting.substr(colon + 1);
  if (colon == std::string::npos || rest.empty()) {
    *error = "expected tty:DEVICE, rfc2217:HOST:PORT or modem:OPTIONS";
    return nullptr;
  }
  if (kind == "tty") return OpenTtyLine(rest, error);
  if (kind == "rfc2217") return OpenRfc2217Line(rest, error);
  if (kind == "modem") return OpenModemLine(rest, error);
  *error = "unknown line kind " + kind;
  return nullptr;
}

}  // namespace plat::line
