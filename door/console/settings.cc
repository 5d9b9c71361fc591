#include "door/console/settings.h"

namespace door {
namespace {

constexpr int32_t kMinValue = -32768;  // the widest range a 16-bit value takes
constexpr int32_t kMaxValue = 65535;

int DigitValue(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < radix ? v : -1;
}

}  // namespace

bool ParseEnvInteger(std::string_view text, int32_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int radix = 10;
  if (!text.empty() && text.front() == '$') {
    radix = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    const int d = DigitValue(c, radix);
    if (d < 0) return false;
    v = v * radix + d;
    if (v > kMaxValue - kMinValue) return false;
  }
  if (negative) v = -v;
  if (v < kMinValue || v > kMaxValue) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

DoorComRec FillComSettings(uint16_t baud, uint8_t comPort, bool cts,
                           std::string_view wcIrqId, std::string_view wcBaseId,
                           bool* clearLocal) {
  DoorComRec rec;
  rec.baud = baud;
  rec.comPort = comPort;
  const int index = ComPortValid(comPort) ? comPort - 1 : 0;
  int32_t v = 0;
  rec.irq = ParseEnvInteger(wcIrqId, &v) ? static_cast<uint8_t>(v & 0xFF)
                                          : kComIrq[index];
  *clearLocal = false;
  if (ParseEnvInteger(wcBaseId, &v)) {
    rec.base = static_cast<uint16_t>(v);
  } else {
    *clearLocal = true;
    rec.base = kComBase[index];
  }
  rec.hwFlow = cts;
  return rec;
}

}  // namespace door
