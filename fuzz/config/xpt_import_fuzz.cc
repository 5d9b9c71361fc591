// Any text given to the RBCFG.XPT reader either fails with a line number or
// yields a record whose export (rbcfg's) reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cfgexport/xpt_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rb::RBCFGREC cfg;
  xpt::ImportError err;
  if (!xpt::ImportText(text, &cfg, &err)) {
    if (err.line < 1) std::abort();
    return 0;
  }
  const std::string again = xpt::ExportText(cfg, xpt::KeySet::kRbcfg);
  rb::RBCFGREC back;
  if (!xpt::ImportText(again, &back, &err)) std::abort();
  if (!(back == cfg)) std::abort();
  return 0;
}
