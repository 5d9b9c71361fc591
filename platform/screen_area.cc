// Saving and restoring screen areas, for every backend.
#include <algorithm>

#include "platform/screen.h"
#include "platform/screen_grid.h"

namespace plat {

// Cells are read through the virtual At, so the copy shows what the backend reports; an empty area
// gives an empty vector.
std::vector<Cell> Screen::SaveArea(int r1, int c1, int r2, int c2) const {
  const Area a = ClampArea(r1, c1, r2, c2);
  std::vector<Cell> cells;
  if (a.Empty()) return cells;
  cells.reserve(static_cast<std::size_t>((a.r2 - a.r1 + 1) * a.Width()));
  for (int r = a.r1; r <= a.r2; ++r)
    for (int c = a.c1; c <= a.c2; ++c) cells.push_back(At(r, c));
  return cells;
}

void Screen::RestoreArea(int r1, int c1, int r2, int c2, const std::vector<Cell>& cells) {
  const Area a = ClampArea(r1, c1, r2, c2);
  if (a.Empty()) return;
  std::size_t next = 0;
  for (int r = a.r1; r <= a.r2 && next < cells.size(); ++r) {
    // A short vector ends in a partial row: 100 cells for an area 80 wide restore 80, then 20, and
    // the loop stops.
    const int n = static_cast<int>(std::min<std::size_t>(a.Width(), cells.size() - next));
    RestoreRow(r, a.c1, cells.data() + next, n);
    next += static_cast<std::size_t>(n);
  }
}

void Screen::RestoreRow(int row, int col, const Cell* cells, int n) {
  int start = 0;
  // Attributes 7, 7, 1 become a two-character Write at col and a one-character Write at col + 2.
  while (start < n) {
    int end = start;
    std::string run;
    while (end < n && cells[end].attr == cells[start].attr) run.push_back(static_cast<char>(cells[end++].ch));
    Write(row, col + start, cells[start].attr, run);
    start = end;
  }
}

}  // namespace plat
