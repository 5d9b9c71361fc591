#include "platform/line/modem_line.h"

namespace plat::line {

std::unique_ptr<Line> OpenModemLine(const std::string&, std::string* error) {
  *error = "the modem emulator is not available yet";
  return nullptr;
}

}  // namespace plat::line
