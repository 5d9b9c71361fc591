#include "platform/line/rfc2217_line.h"

namespace plat::line {

std::unique_ptr<Line> OpenRfc2217Line(const std::string&, std::string* error) {
  *error = "network serial ports are not available yet";
  return nullptr;
}

}  // namespace plat::line
