// The core of the tests' recording screens: a headless screen behind the
// Screen interface.  Every call goes on to the headless screen; a test's
// screen derives from this and overrides only the calls it records or
// answers itself.  Programs using it link the platform library.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace rbtest {

class HeadlessLayer : public plat::Screen {
 public:
  void Write(int row, int col, uint8_t attr, std::string_view text) override {
    inner_.Write(row, col, attr, text);
  }
  void Clear(uint8_t attr) override { inner_.Clear(attr); }
  void ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) override {
    inner_.ClearArea(r1, c1, r2, c2, attr);
  }
  void ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) override {
    inner_.ScrollUp(r1, c1, r2, c2, attr);
  }
  void SetCursor(int row, int col) override { inner_.SetCursor(row, col); }
  void GetCursor(int* row, int* col) override { inner_.GetCursor(row, col); }
  plat::Cell At(int row, int col) const override { return inner_.At(row, col); }
  void Tone(uint32_t hz, uint32_t ms) override { inner_.Tone(hz, ms); }
  bool KeyPressed() override { return inner_.KeyPressed(); }
  uint16_t ReadKey() override { return inner_.ReadKey(); }

 protected:
  plat::HeadlessScreen inner_;
};

}  // namespace rbtest
