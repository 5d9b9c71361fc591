// A headless screen that keeps what it showed each time a key was read, so
// a test can see a pop-up that is gone again when the run returns.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace rbtest {

class RecordingScreen final : public plat::Screen {
 public:
  void Write(int row, int col, uint8_t attr, std::string_view text) override {
    s_.Write(row, col, attr, text);
  }
  void Clear(uint8_t attr) override { s_.Clear(attr); }
  void ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) override {
    s_.ClearArea(r1, c1, r2, c2, attr);
  }
  void ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) override {
    s_.ScrollUp(r1, c1, r2, c2, attr);
  }
  void SetCursor(int row, int col) override { s_.SetCursor(row, col); }
  void GetCursor(int* row, int* col) override {
    if (onGetCursor) onGetCursor();
    s_.GetCursor(row, col);
  }
  plat::Cell At(int row, int col) const override { return s_.At(row, col); }
  void Tone(uint32_t hz, uint32_t ms) override { s_.Tone(hz, ms); }
  bool KeyPressed() override { return s_.KeyPressed(); }
  uint16_t ReadKey() override {
    shown.push_back(s_.Text());
    return s_.ReadKey();
  }

  void PushKey(uint16_t code) { s_.PushKey(code); }
  void PushText(std::string_view text) { s_.PushText(text); }
  std::string RowText(int row) const { return s_.RowText(row); }
  std::string Text() const { return s_.Text(); }
  bool CursorHidden() const { return s_.CursorHidden(); }
  // Whether any screen shown at a key read held text.
  bool Showed(std::string_view text) const { return ShowedAll({text}); }
  // Whether one screen shown at a key read held all the texts.
  bool ShowedAll(std::initializer_list<std::string_view> texts) const {
    for (const std::string& s : shown) {
      bool all = true;
      for (std::string_view t : texts) all = all && s.find(t) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  std::vector<std::string> shown;  // the screen at every key read
  std::function<void()> onGetCursor;  // a test's step at each GetCursor

 private:
  plat::HeadlessScreen s_;
};

}  // namespace rbtest
