/*
 * Keeps the cells in one row-major array and applies the clipping to it. Write, At and Put check
 * positions themselves, while Fill and ScrollUp index the array directly, so their areas must
 * already be clamped, as ClampArea does.
 */
#include "platform/screen_grid.h"

#include <algorithm>

namespace plat {
namespace {

bool OnScreen(int row, int col) {
  return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

}  // namespace

// An area wholly off the screen comes out empty: rows 30 to 40 become 30 to 24.
Area ClampArea(int r1, int c1, int r2, int c2) {
  return Area{std::max(r1, 0), std::max(c1, 0), std::min(r2, kScreenRows - 1),
              std::min(c2, kScreenCols - 1)};
}

Area CellGrid::Write(int row, int col, uint8_t attr, std::string_view text) {
  // Starts empty, c2 being below c1; the first cell drawn sets c1.
  Area drawn{row, 0, row, -1};
  if (row < 0 || row >= kScreenRows) return drawn;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long c = col + static_cast<long>(i);
    if (c >= kScreenCols) break;
    if (c < 0) continue;
    cells_[row * kScreenCols + c] = Cell{static_cast<uint8_t>(text[i]), attr};
    if (drawn.Empty()) drawn.c1 = static_cast<int>(c);
    drawn.c2 = static_cast<int>(c);
  }
  return drawn;
}

void CellGrid::Fill(const Area& a, uint8_t attr) {
  for (int r = a.r1; r <= a.r2; ++r)
    for (int c = a.c1; c <= a.c2; ++c) cells_[r * kScreenCols + c] = Cell{' ', attr};
}

void CellGrid::ScrollUp(const Area& a, uint8_t attr) {
  if (a.Empty()) return;
  // Goes from the top down, so each row is copied before it is overwritten.
  for (int r = a.r1; r < a.r2; ++r)
    for (int c = a.c1; c <= a.c2; ++c) cells_[r * kScreenCols + c] = cells_[(r + 1) * kScreenCols + c];
  Fill(Area{a.r2, a.c1, a.r2, a.c2}, attr);
}

Cell CellGrid::At(int row, int col) const {
  return OnScreen(row, col) ? cells_[row * kScreenCols + col] : Cell{};
}

void CellGrid::Put(int row, int col, Cell c) {
  if (OnScreen(row, col)) cells_[row * kScreenCols + col] = c;
}

std::string CellGrid::RowText(int row) const {
  std::string s;
  if (row < 0 || row >= kScreenRows) return s;
  for (int c = 0; c < kScreenCols; ++c) s.push_back(static_cast<char>(cells_[row * kScreenCols + c].ch));
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  const auto end = s.find_last_not_of(std::string_view(" \0", 2));
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace plat
