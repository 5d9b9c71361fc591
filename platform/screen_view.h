// Which part of the 80 x 25 screen a smaller terminal shows: a window of the
// terminal's size that follows the cursor, so the row (and column) being
// written or typed on is always in sight.  A terminal at least as big as the
// screen shows all of it from its top left corner.
#pragma once
#include "platform/screen.h"

namespace plat {

class ScreenView {
 public:
  // The terminal's size; the view keeps the cursor cell given last in sight.
  void Resize(int termRows, int termCols);
  // Moves the view as little as needed to show (row, col); a cursor off the
  // screen (hidden) moves nothing.  True when the view moved.
  bool Follow(int row, int col);

  bool Smaller() const { return rows_ < kScreenRows || cols_ < kScreenCols; }
  bool Shows(int row, int col) const {
    return row >= top_ && row < top_ + rows_ && col >= left_ && col < left_ + cols_;
  }
  int Top() const { return top_; }    // screen row shown on the terminal's first line
  int Left() const { return left_; }  // screen column shown in its first column

 private:
  int rows_ = kScreenRows, cols_ = kScreenCols;
  int top_ = 0, left_ = 0;
  int row_ = 0, col_ = 0;  // the cell followed last
};

}  // namespace plat
