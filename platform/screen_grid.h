// The 80 x 25 cell array behind every screen backend, with the clipping
// rules all of them share:
//   - Write draws on one row only, from col on, and drops what falls left of
//     column 0 or right of column 79; a row outside the screen draws nothing.
//   - Area corners (inclusive) are clamped to the screen; an area whose
//     first row or column lies after its last is empty.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace plat {

struct Area {
  int r1, c1, r2, c2;  // inclusive; empty when r1 > r2 or c1 > c2
  bool Empty() const { return r1 > r2 || c1 > c2; }
  int Width() const { return c2 - c1 + 1; }
};

// Clamps an area's corners to the screen.
Area ClampArea(int r1, int c1, int r2, int c2);

class CellGrid {
 public:
  CellGrid() : cells_(kScreenRows * kScreenCols) {}

  // Returns the columns actually drawn as an area of one row (empty if none).
  Area Write(int row, int col, uint8_t attr, std::string_view text);
  void Fill(const Area& a, uint8_t attr);  // blanks in attr
  void ScrollUp(const Area& a, uint8_t attr);  // one line; the last row blank
  Cell At(int row, int col) const;           // outside: a blank in 07h
  void Put(int row, int col, Cell c);        // ignored outside

  std::string RowText(int row) const;  // CP437, trailing blanks (and NULs) cut

 private:
  std::vector<Cell> cells_;  // row-major, kScreenRows x kScreenCols
};

}  // namespace plat
