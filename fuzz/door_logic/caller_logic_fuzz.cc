// Any bytes as a drop file and as a phone number under any configuration:
// the readers' conversions and the classification must hold their
// invariants and never crash.
//
// Input: one byte n, then n bytes of text (both the drop-file text and the
// number), then an RBCFG.DAT record (zero-padded when shorter).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/config.h"
#include "door/classify.h"
#include "door/dropfile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t textLen = std::min<size_t>(data[0], size - 1);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, textLen);
  const uint8_t* cfgData = data + 1 + textLen;
  const size_t cfgLen = std::min(size - 1 - textLen, rb::kCfgRecSize);
  rb::CfgBytes bytes{};
  std::copy(cfgData, cfgData + cfgLen, bytes.begin());
  const rb::RBCFGREC cfg = rb::RBCFGREC::decode(bytes);

  for (const std::string& line : door::SplitTextLines(rest)) {
    if (line.size() > door::kMaxField) std::abort();
    (void)door::NumberOf(line);
    if (door::PortOf(line) > 4) std::abort();
  }

  door::CallerInfo ci;
  ci.PHONENUM = std::string(rest.substr(0, door::kMaxField));
  door::Classify(cfg, ci);
  if (ci.LD && ci.LLD) std::abort();
  if (ci.DIALNUM.size() > door::kMaxDialNum) std::abort();
  (void)door::LevelLookup(cfg, ci.PHONENUM, ci);
  if (ci.TIMELEFT.size() > door::kMaxTimeLeft) std::abort();
  for (uint8_t hour = 0; hour < 24; ++hour)
    (void)door::LdWindowOpen(cfg, plat::DateTime{1996, 1, 1, static_cast<uint8_t>(hour % 7), hour,
                                                 0, 0, 0});
  return 0;
}
