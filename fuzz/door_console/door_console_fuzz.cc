// Input: one byte of mask length n, then n bytes of mask, then the rest,
// which is both shown (the ANSI interpreter) and typed by the caller (the
// masked input and a line input).  Nothing may crash or wait for ever: the
// caller hangs up once everything is typed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "door/console/console.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

class FuzzCaller final : public door::ConsoleLine {
 public:
  explicit FuzzCaller(std::string typed) : typed_(typed.begin(), typed.end()) {}
  bool PutChar(uint8_t) override { return (++sent_ % 7) != 0; }  // now and then full
  bool TransReady() override { return true; }
  bool CharReady() override { return !typed_.empty(); }
  uint8_t GetChar() override {
    if (typed_.empty()) return 0xFF;
    const char c = typed_.front();
    typed_.pop_front();
    return static_cast<uint8_t>(c);
  }
  bool Carrier() override { return !typed_.empty(); }
  bool RingSeen() override { return false; }
  void SetModemLines(bool, bool) override {}
  void DrainOut(uint32_t) override {}
  void FlushIn() override {}
  serial::ComStatus ExecCommand(std::string_view) override { return {}; }
  std::string LastResponse() override { return {}; }
  int32_t LastCode() override { return -1; }
  serial::ComStatus Answer() override { return {}; }
  void SetTimeouts(int16_t, int16_t) override {}
  void Close() override {}

 private:
  std::deque<char> typed_;
  unsigned sent_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(data[0], size - 1);
  const std::string mask(reinterpret_cast<const char*>(data + 1), n);
  const std::string rest(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

  plat::SimClock clock(plat::DateTime{1996, 5, 14, 2, 12, 0, 0, 0});
  plat::HeadlessScreen screen;
  plat::Clock* oldClock = plat::SetClock(&clock);
  plat::Screen* oldScreen = plat::SetScreen(&screen);
  {
    door::Console con;
    con.SetLocal(true);
    con.LocalStr(rest);
    con.SetLocal(false);
    con.SetLine(std::make_unique<FuzzCaller>(rest));
    con.SendStr(rest);
    con.InputMask(mask);
    con.InputLine();
    door::DrawFrame(static_cast<int8_t>(n), static_cast<int8_t>(size), 40 + (n & 63),
                    12 + (size & 15), mask, 0x1E);
  }
  plat::SetScreen(oldScreen);
  plat::SetClock(oldClock);
  return 0;
}
