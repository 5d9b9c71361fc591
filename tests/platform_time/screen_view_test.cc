// The part of the 80 x 25 screen a smaller terminal shows follows the cursor.
#include "platform/screen_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::ScreenView;

struct Step {
  int row, col;      // the cursor moves here
  bool moved;        // the view had to move
  int top, left;     // and now starts here
};

struct Case {
  const char* name;
  int termRows, termCols;
  std::vector<Step> steps;
};

TEST(ScreenView, KeepsTheCursorInSightMovingAsLittleAsNeeded) {
  const Case kCases[] = {
      {"80x25 and bigger show it all",
       40, 100,
       {{24, 79, false, 0, 0}, {0, 0, false, 0, 0}}},
      {"80x24: the last row scrolls into view and back",
       24, 80,
       {{23, 0, false, 0, 0}, {24, 30, true, 1, 0}, {5, 0, false, 1, 0}, {0, 0, true, 0, 0}}},
      {"60x20: both ways",
       20, 60,
       {{24, 79, true, 5, 20}, {10, 30, false, 5, 20}, {3, 5, true, 3, 5}}},
      {"a hidden cursor moves nothing",
       24, 80,
       {{24, 0, true, 1, 0}, {-1, -1, false, 1, 0}, {25, 80, false, 1, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreenView v;
    v.Resize(c.termRows, c.termCols);
    EXPECT_EQ(v.Smaller(), c.termRows < 25 || c.termCols < 80);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "cursor " << s.row << "," << s.col);
      EXPECT_EQ(v.Follow(s.row, s.col), s.moved);
      EXPECT_EQ(v.Top(), s.top);
      EXPECT_EQ(v.Left(), s.left);
      if (s.row >= 0 && s.row < 25 && s.col >= 0 && s.col < 80) {
        EXPECT_TRUE(v.Shows(s.row, s.col));
      }
    }
  }
}

TEST(ScreenView, ATerminalThatChangesSizeKeepsTheCursorInSight) {
  ScreenView v;
  v.Resize(24, 80);
  v.Follow(24, 10);
  EXPECT_EQ(v.Top(), 1);
  v.Resize(25, 80);  // now the whole screen fits
  EXPECT_EQ(v.Top(), 0);
  EXPECT_FALSE(v.Smaller());
  v.Resize(10, 40);
  EXPECT_EQ(v.Top(), 15);
  EXPECT_EQ(v.Left(), 0);
  EXPECT_TRUE(v.Shows(24, 10));
  EXPECT_FALSE(v.Shows(14, 10));
  EXPECT_FALSE(v.Shows(24, 40));
  v.Resize(0, 0);  // a terminal that reports no size is taken as one cell
  EXPECT_TRUE(v.Shows(24, 10));
}

}  // namespace
