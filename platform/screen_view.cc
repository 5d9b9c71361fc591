#include "platform/screen_view.h"

#include <algorithm>

namespace plat {
namespace {

// The first shown of `size` cells out of `total` so that `at` is among them,
// moved from `first` as little as needed.
int Window(int first, int size, int total, int at) {
  if (at < first) first = at;
  if (at >= first + size) first = at - size + 1;
  return std::clamp(first, 0, total - size);
}

}  // namespace

void ScreenView::Resize(int termRows, int termCols) {
  rows_ = std::clamp(termRows, 1, kScreenRows);
  cols_ = std::clamp(termCols, 1, kScreenCols);
  top_ = Window(top_, rows_, kScreenRows, row_);
  left_ = Window(left_, cols_, kScreenCols, col_);
}

bool ScreenView::Follow(int row, int col) {
  if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols) return false;
  row_ = row;
  col_ = col;
  const int top = Window(top_, rows_, kScreenRows, row);
  const int left = Window(left_, cols_, kScreenCols, col);
  const bool moved = top != top_ || left != left_;
  top_ = top;
  left_ = left;
  return moved;
}

}  // namespace plat
