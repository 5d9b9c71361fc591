// The headless screen: cells, clipping, areas, keys.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/screen.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

class HeadlessTest : public ::testing::Test {
 protected:
  // Puts the simulated clock in place, so that tones and waits for keys take simulated time only.
  // The destructor body runs before the members are destroyed, so the global clock never points at
  // a dead clock_.
  HeadlessTest() { old_ = SetClock(&clock_); }
  ~HeadlessTest() override { SetClock(old_); }

  SimClock clock_{DateTime{1996, 7, 4, 0, 10, 0, 0, 0}};
  Clock* old_ = nullptr;
  HeadlessScreen s_;
};

TEST_F(HeadlessTest, WriteKeepsCharactersAndAttributes) {
  s_.Write(3, 10, 0x1E, "Hello");
  EXPECT_EQ(s_.At(3, 10), (Cell{'H', 0x1E}));
  EXPECT_EQ(s_.At(3, 14), (Cell{'o', 0x1E}));
  // A cell never written is a space with attribute 0x07. RowText drops trailing spaces, which is
  // why the row ends at "Hello".
  EXPECT_EQ(s_.At(3, 15), (Cell{' ', 0x07}));
  EXPECT_EQ(s_.RowText(3), "          Hello");
  int r = -1, c = -1;
  s_.GetCursor(&r, &c);
  EXPECT_EQ(r, 0);  // Write leaves the cursor alone
  EXPECT_EQ(c, 0);
}

TEST_F(HeadlessTest, WriteClipsAtEveryEdge) {
  // Columns 77 to 79 take A, B and C; the rest is cut off.
  s_.Write(0, 77, 0x07, "ABCDEF");
  EXPECT_EQ(s_.RowText(0), std::string(77, ' ') + "ABC");
  EXPECT_EQ(s_.RowText(1), "");  // no wrap onto the next row
  // Starting two columns left of the screen loses x and y, and Z lands in column 0.
  s_.Write(2, -2, 0x07, "xyZ");
  EXPECT_EQ(s_.RowText(2), "Z");
  s_.Write(-1, 0, 0x07, "gone");
  s_.Write(kScreenRows, 0, 0x07, "gone");
  s_.Write(5, kScreenCols, 0x07, "gone");
  EXPECT_EQ(s_.Text().find("gone"), std::string::npos);
  // Reading outside the screen gives a default cell instead of failing.
  EXPECT_EQ(s_.At(-1, 0), Cell{});
  EXPECT_EQ(s_.At(0, kScreenCols), Cell{});
}

TEST_F(HeadlessTest, ClearAndClearAreaFillWithTheAttribute) {
  s_.Write(1, 0, 0x07, "0123456789");
  // The arguments are top, left, bottom and right, both ends included: columns 2 to 4 are blanked.
  s_.ClearArea(1, 2, 1, 4, 0x4F);
  EXPECT_EQ(s_.RowText(1), "01   56789");
  EXPECT_EQ(s_.At(1, 3), (Cell{' ', 0x4F}));
  s_.ClearArea(1, 6, 1, 5, 0x4F);  // empty area: nothing
  EXPECT_EQ(s_.RowText(1), "01   56789");
  s_.ClearArea(-5, 8, 1, 200, 0x07);  // clamped to the screen
  EXPECT_EQ(s_.RowText(1), "01   567");
  s_.Clear(0x17);
  // Blank rows come out empty and are joined by newlines, so an empty screen is one newline fewer
  // than its rows.
  EXPECT_EQ(s_.Text(), std::string(kScreenRows - 1, '\n'));
  EXPECT_EQ(s_.At(24, 79), (Cell{' ', 0x17}));
}

TEST_F(HeadlessTest, ScrollUpMovesOnlyTheArea) {
  // Rows 0 to 3 become "a-row" to "d-row". Only their first letters lie in the scrolled column, so
  // "-row" must stay where it is.
  for (int r = 0; r < 4; ++r) s_.Write(r, 0, 0x07, std::string(1, static_cast<char>('a' + r)) + "-row");
  s_.ScrollUp(1, 0, 3, 0, 0x70);  // first column of rows 1..3
  EXPECT_EQ(s_.RowText(0), "a-row");
  EXPECT_EQ(s_.RowText(1), "c-row");
  EXPECT_EQ(s_.RowText(2), "d-row");
  EXPECT_EQ(s_.RowText(3), " -row");
  EXPECT_EQ(s_.At(3, 0), (Cell{' ', 0x70}));
}

TEST_F(HeadlessTest, SaveAndRestoreAnArea) {
  s_.Write(4, 14, 0x07, "under the window");
  s_.Write(5, 14, 0x0E, "second line");
  const std::vector<Cell> saved = s_.SaveArea(4, 14, 5, 20);
  // Two rows of seven columns, 14 to 20 inclusive.
  ASSERT_EQ(saved.size(), 14u);
  s_.ClearArea(0, 0, 24, 79, 0x1E);
  s_.Write(4, 14, 0x1F, "WINDOW");
  s_.RestoreArea(4, 14, 5, 20, saved);
  EXPECT_EQ(s_.RowText(4), std::string(14, ' ') + "under t");
  EXPECT_EQ(s_.At(5, 15), (Cell{'e', 0x0E}));
  EXPECT_EQ(s_.At(5, 21), (Cell{' ', 0x1E}));  // outside the area: untouched
}

TEST_F(HeadlessTest, SaveAndRestoreClampAndToleratesShortData) {
  s_.Write(24, 78, 0x07, "XY");
  // Only columns 78 and 79 of row 24 exist, so two cells are saved. The restore is given the same
  // rectangle and clamps it the same way, so the cells fall back into place.
  const std::vector<Cell> saved = s_.SaveArea(24, 78, 30, 90);
  ASSERT_EQ(saved.size(), 2u);
  s_.Clear(0x07);
  s_.RestoreArea(24, 78, 30, 90, saved);
  EXPECT_EQ(s_.At(24, 79).ch, 'Y');
  s_.RestoreArea(0, 0, 5, 5, {Cell{'Q', 0x07}});  // fewer cells than the area
  EXPECT_EQ(s_.RowText(0), "Q");
  EXPECT_TRUE(s_.SaveArea(3, 3, 2, 2).empty());
}

TEST_F(HeadlessTest, CursorOffTheScreenHidesIt) {
  s_.SetCursor(10, 20);
  EXPECT_FALSE(s_.CursorHidden());
  s_.SetCursor(kScreenRows, 0);
  EXPECT_TRUE(s_.CursorHidden());
  s_.SetCursor(0, 0);
  EXPECT_FALSE(s_.CursorHidden());
}

TEST_F(HeadlessTest, ToneTakesItsTime) {
  s_.Tone(220, 200);
  EXPECT_EQ(s_.tones, 1);
  EXPECT_EQ(s_.lastToneHz, 220u);
  // The tone's length is spent on the installed clock, which is the fixture's.
  EXPECT_EQ(clock_.ElapsedMs(), 200u);
}

TEST_F(HeadlessTest, KeysComeOutInOrder) {
  EXPECT_FALSE(s_.KeyPressed());
  s_.PushText("y\r");
  s_.PushKey(key::F(1));
  EXPECT_TRUE(s_.KeyPressed());
  // Scan code 0x15 in the high byte and the character 'y' (0x79) in the low one.
  EXPECT_EQ(s_.ReadKey(), 0x1579);
  EXPECT_EQ(s_.ReadKey(), key::kEnter);
  EXPECT_EQ(s_.ReadKey(), key::F(1));
  EXPECT_FALSE(s_.KeyPressed());
}

// A key queued by a wait source while ReadKey idles is read.
class LateTyper final : public WaitSource {
 public:
  explicit LateTyper(HeadlessScreen* s) : s_(s) {}
  void Poll() override {
    // Compares for equality so that Esc is queued once, however often Poll is called afterwards.
    if (++polls == 30) s_->PushKey(key::kEsc);
  }
  int polls = 0;

 private:
  HeadlessScreen* s_;
};

TEST_F(HeadlessTest, ReadKeyIdlesWhileWaiting) {
  LateTyper typer(&s_);
  AddWaitSource(&typer);
  EXPECT_EQ(s_.ReadKey(), key::kEsc);
  // Exactly 30 shows that ReadKey looks at the queue after each poll and returns as soon as a key
  // is there.
  EXPECT_EQ(typer.polls, 30);
  // typer is a local object, so it must be taken off the list of wait sources before the test
  // returns.
  RemoveWaitSource(&typer);
}

TEST_F(HeadlessTest, ReadKeyWithNoKeyEverComingFailsLoudly) {
  // EXPECT_DEATH runs the read in a child process and matches its error output. No wait source is
  // registered, so nothing could ever supply a key.
  EXPECT_DEATH(s_.ReadKey(), "no key queued");
}

}  // namespace
}  // namespace rbtest
