// A headless screen that keeps what it showed each time a key was read, so
// a test can see a pop-up that is gone again when the run returns.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/headless_layer.h"

namespace rbtest {

class RecordingScreen final : public HeadlessLayer {
 public:
  void GetCursor(int* row, int* col) override {
    if (onGetCursor) onGetCursor();
    inner_.GetCursor(row, col);
  }
  uint16_t ReadKey() override {
    shown.push_back(inner_.Text());
    return inner_.ReadKey();
  }

  void PushKey(uint16_t code) { inner_.PushKey(code); }
  void PushText(std::string_view text) { inner_.PushText(text); }
  std::string RowText(int row) const { return inner_.RowText(row); }
  std::string Text() const { return inner_.Text(); }
  bool CursorHidden() const { return inner_.CursorHidden(); }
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
};

}  // namespace rbtest
