// DrawFrame: a single-line box with a title and a shadow, straight onto the
// local screen (the caller never sees it).
#include <string>

#include "door/console/console.h"
#include "platform/screen.h"

namespace door {
namespace {

// Box drawing characters of code page 437.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kVertical = '\xB3';
constexpr char kHorizontal = '\xC4';
constexpr char kTitleLeft = '\xB4';
constexpr char kTitleRight = '\xC3';
constexpr char kShadow = '\xB0';
constexpr uint8_t kShadowAttr = 0x08;

// Writes at a 1-based position; rows off the screen are skipped and text is
// clipped at the right edge by the screen.
void Put(plat::Screen& scr, int row, int col, uint8_t attr, std::string_view text) {
  if (row < 1 || row > plat::kScreenRows || col > plat::kScreenCols) return;
  if (col < 1) {
    const std::size_t cut = static_cast<std::size_t>(1 - col);
    if (cut >= text.size()) return;
    text.remove_prefix(cut);
    col = 1;
  }
  scr.Write(row - 1, col - 1, attr, text);
}

}  // namespace

void DrawFrame(int left, int top, int right, int bottom, std::string_view title,
               uint8_t attr) {
  if (right <= left || bottom <= top) return;
  plat::Screen& scr = plat::TheScreen();
  const std::size_t width = static_cast<std::size_t>(right - left - 1);
  std::string topLine(width, kHorizontal);
  if (!title.empty()) {
    std::string t = kTitleLeft + std::string(title) + kTitleRight;
    if (t.size() < width) {
      topLine.replace((width - t.size()) / 2, t.size(), t);
    } else {
      topLine = t;
    }
  }
  const std::string shadowPair(2, kShadow);
  Put(scr, top, left + 1, attr, topLine);
  for (int row = top + 1; row < bottom; ++row) {
    Put(scr, row, left, attr, kVertical + std::string(width, ' ') + kVertical);
    Put(scr, row, right + 1, kShadowAttr, shadowPair);
  }
  Put(scr, bottom, left + 1, attr, std::string(width, kHorizontal));
  Put(scr, bottom, right + 1, kShadowAttr, shadowPair);
  Put(scr, bottom + 1, left + 2, kShadowAttr,
      std::string(static_cast<std::size_t>(right - left + 1), kShadow));
  Put(scr, top, left, attr, std::string(1, kTopLeft));
  Put(scr, top, right, attr, std::string(1, kTopRight));
  Put(scr, bottom, left, attr, std::string(1, kBottomLeft));
  Put(scr, bottom, right, attr, std::string(1, kBottomRight));
}

}  // namespace door
