// The stream backend: the transcript it writes and the keys it reads.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/screen_stream.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

class StreamTest : public ::testing::Test {
 protected:
  StreamTest() {
    old_ = SetClock(&clock_);
    out_ = open_memstream(&buf_, &len_);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed pipe
    // is only recorded.
    EXPECT_EQ(pipe(in_), 0);
    s_ = std::make_unique<StreamScreen>(out_, in_[0], [this] { ++endOfInput_; });
  }
  ~StreamTest() override {
    // The screen goes first, while its stream and descriptor are still open. The buffer is freed
    // only after fclose, which may still write to it, and the old clock returns before clock_ is
    // destroyed.
    s_.reset();
    std::fclose(out_);
    std::free(buf_);
    close(in_[0]);
    CloseInput();
    SetClock(old_);
  }

  std::string Transcript() {
    // open_memstream brings buf_ and len_ up to date only on a flush or close, and later writes
    // may move the buffer, hence the copy.
    std::fflush(out_);
    return std::string(buf_, len_);
  }

 public:
  // Public because Later::Poll calls it through a StreamTest pointer, which protected access would
  // not allow.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(in_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 protected:
  void CloseInput() {
    if (in_[1] >= 0) close(in_[1]);
    // The -1 lets the destructor call this again after a test has closed the pipe itself.
    in_[1] = -1;
  }
  // Writes text one character at a time from (row, col), as the console does.
  void Teletype(int row, int col, std::string_view text) {
    for (char ch : text) s_->Write(row, col++, 0x07, std::string_view(&ch, 1));
  }

  SimClock clock_{DateTime{1996, 7, 4, 0, 10, 0, 0, 0}};
  Clock* old_ = nullptr;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* out_ = nullptr;
  int in_[2] = {-1, -1};
  int endOfInput_ = 0;
  std::unique_ptr<StreamScreen> s_;
};

TEST_F(StreamTest, RowsBecomeLinesInTheOrderWritten) {
  Teletype(0, 0, "Ringback");
  Teletype(1, 0, "\xFE Loading RBCFG.DAT");
  s_->Write(3, 4, 0x1E, "indented");
  s_->Finish();
  // The skipped row 2 leaves no blank line, column 4 becomes four spaces, and CP437 byte 0xFE
  // comes out as a UTF-8 square.
  EXPECT_EQ(Transcript(), "Ringback\n■ Loading RBCFG.DAT\n    indented\n");
}

TEST_F(StreamTest, ClearIsAFormFeedLine) {
  Teletype(0, 0, "before");
  s_->Clear(0x07);
  Teletype(0, 0, "after");
  s_->Finish();
  EXPECT_EQ(Transcript(), "before\n\f\nafter\n");
}

TEST_F(StreamTest, ScrollingAtTheBottomKeepsLinesApart) {
  Teletype(24, 0, "same");
  // The scroll is what makes the second "same" a new line; without it the text would count as a
  // repaint of row 24.
  s_->ScrollUp(0, 0, 24, 79, 0x07);
  Teletype(24, 0, "same");
  s_->ScrollUp(0, 0, 24, 79, 0x07);
  s_->Finish();
  EXPECT_EQ(Transcript(), "same\nsame\n");
}

TEST_F(StreamTest, RepaintsAndRestoresAddNothing) {
  s_->Write(24, 0, 0xF4, "ALT-A");
  s_->Write(24, 5, 0xF0, "-ADD");
  const std::vector<Cell> under = s_->SaveArea(23, 0, 24, 79);
  Teletype(23, 0, "window");
  s_->RestoreArea(23, 0, 24, 79, under);  // silent
  s_->Write(24, 0, 0xF4, "ALT-A");         // same text again
  s_->ClearArea(0, 0, 10, 79, 0x07);       // silent
  s_->Finish();
  EXPECT_EQ(Transcript(), "ALT-A-ADD\nwindow\n");
}

TEST_F(StreamTest, WritingAtAnEarlierRowStartsANewLine) {
  s_->Write(12, 17, 0x1F, "Status : ");
  s_->Write(13, 17, 0x1F, "Modem Response : ");
  // Column 26 is 17 plus the nine characters of "Status : ", so the row is written again whole,
  // with its old text in front.
  s_->Write(12, 26, 0x1F, "Dialing 555-1234");
  s_->Finish();
  EXPECT_EQ(Transcript(),
            "                 Status :\n"
            "                 Modem Response :\n"
            "                 Status : Dialing 555-1234\n");
}

TEST_F(StreamTest, APromptShowsBeforeItsAnswerAndTheAnswerContinuesTheLine) {
  Teletype(5, 0, "Is this number correct? ");
  Type("Y");
  EXPECT_TRUE(s_->KeyPressed());
  // The key check brings out the pending prompt but not its trailing blank, which appears once the
  // answer lands behind it at column 24.
  EXPECT_EQ(Transcript(), "Is this number correct?");
  EXPECT_EQ(s_->ReadKey(), 0x1559);
  Teletype(5, 24, "Y");
  Teletype(6, 0, "Thank you");
  s_->Finish();
  EXPECT_EQ(Transcript(), "Is this number correct? Y\nThank you\n");
}

TEST_F(StreamTest, ARowChangedInPlaceIsWrittenAgain) {
  s_->Write(12, 0, 0x1F, "Waiting 10");
  EXPECT_FALSE(s_->KeyPressed());
  s_->Write(12, 0, 0x1F, "Waiting 9 ");
  EXPECT_FALSE(s_->KeyPressed());
  s_->Write(12, 0, 0x1F, "Waiting 9 ");  // unchanged: nothing new
  EXPECT_FALSE(s_->KeyPressed());
  s_->Finish();
  EXPECT_EQ(Transcript(), "Waiting 10\nWaiting 9\n");
}

// A snapshot as the stream writes it: the rule with the time, the 25 rows
// (those not given are blank), the closing rule.
std::string Snapshot(const char* time, const std::map<int, std::string>& rows) {
  auto rule = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "\u2500";
    return r;
  };
  std::string s = rule(1) + " screen at " + time + " " + rule(kScreenCols - 21) + "\n";
  for (int r = 0; r < kScreenRows; ++r) s += (rows.count(r) ? rows.at(r) : "") + "\n";
  return s + rule(kScreenCols) + "\n";
}

// The screen as a person watching it saw it: whole, at the moments it is
// about to change wholesale (a window closing, a clear) and at the end,
// each only when something was drawn since the last; a countdown in the
// window or a prompt waiting for its key adds nothing.
TEST_F(StreamTest, SnapshotsShowTheWholeScreenBeforeItChanges) {
  s_ = std::make_unique<StreamScreen>(out_, in_[0], nullptr, StreamScreen::Form::kSnapshots);
  s_->Clear(0x07);  // nothing drawn yet
  Teletype(0, 0, "When your phone rings, type ATA.");
  Teletype(2, 0, "[Y]es [N]o : ");
  Type("Y");
  EXPECT_TRUE(s_->KeyPressed());
  EXPECT_EQ(s_->ReadKey(), 0x1559);
  const std::vector<Cell> under = s_->SaveArea(0, 10, 3, 30);
  s_->Write(0, 10, 0x1E, "+--- Calling ---+");
  for (const char* left : {"Waiting 10", "Waiting 9 ", "Waiting 8 "}) {
    s_->Write(1, 10, 0x1F, left);
    s_->Flush();
    clock_.Advance(1000);
  }
  EXPECT_EQ(Transcript(), "");
  s_->RestoreArea(0, 10, 3, 30, under);
  s_->Clear(0x07);  // the screen put back was shown before: nothing new
  Teletype(0, 0, "\xFE Writing RB Data File");
  s_->Finish();
  s_->Finish();
  EXPECT_EQ(Transcript(),
            Snapshot("10:00:03", {{0, "When your +--- Calling ---+ ATA."},
                                  {1, "          Waiting 8"},
                                  {2, "[Y]es [N]o :"}}) +
                Snapshot("10:00:03", {{0, "\u25A0 Writing RB Data File"}}));
}

TEST_F(StreamTest, KeysAreDecodedFromTheInput) {
  Type("ab\r\n\x1b[A\x1bx\x1b[13;5u");
  const uint16_t want[] = {0x1E61, 0x3062, key::kEnter, key::kUp, key::Alt('x'), key::kCtrlEnter};
  for (uint16_t k : want) EXPECT_EQ(s_->ReadKey(), k);
  EXPECT_FALSE(s_->KeyPressed());
}

TEST_F(StreamTest, ReadKeyWaitsThroughTheClockForInput) {
  // Input arrives only after the clock has idled a while.
  struct Later final : WaitSource {
    StreamTest* t;
    int polls = 0;
    explicit Later(StreamTest* test) : t(test) {}
    void Poll() override {
      // The key is typed from inside a wait step, so a ReadKey that blocked in read() without
      // polling the sources would never return.
      if (++polls == 10) t->Type("z");
    }
  } later(this);
  AddWaitSource(&later);
  EXPECT_EQ(s_->ReadKey(), 0x2C7A);
  EXPECT_GE(later.polls, 10);
  EXPECT_GT(clock_.ElapsedMs(), 0u);
  RemoveWaitSource(&later);
}

TEST_F(StreamTest, EndOfInputCallsTheHandlerInsteadOfWaitingForever) {
  Type("q");
  CloseInput();
  Teletype(0, 0, "Press Enter");
  EXPECT_EQ(s_->ReadKey(), 0x1071);  // what was typed still comes first
  // KeyPressed notices the end of input but leaves the handler alone; only the ReadKey below calls
  // it.
  EXPECT_FALSE(s_->KeyPressed());
  EXPECT_TRUE(s_->AtEndOfInput());
  EXPECT_EQ(endOfInput_, 0);
  EXPECT_EQ(s_->ReadKey(), 0);  // the handler returned (it must not, in a program)
  EXPECT_EQ(endOfInput_, 1);
  EXPECT_EQ(Transcript(), "Press Enter\n");  // the transcript was finished first
}

}  // namespace
}  // namespace rbtest
