// The built-in Hayes modem emulator behind an emulated UART (setting
// "modem:OPTIONS"; see platform/line/modem_emulator.h for the options).
#pragma once
#include <memory>
#include <string>

#include "platform/line/line.h"

namespace plat::line {

std::unique_ptr<Line> OpenModemLine(const std::string& options,
                                    std::string* error);

}  // namespace plat::line
