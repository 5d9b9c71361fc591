// The stream backend: the local screen as a plain transcript on an output
// stream, keys from an input fd.  Runs when standard input or output is not
// a terminal, so every run can be scripted and its transcript checked.
//
// Transcript rules (UTF-8 text; attributes, the cursor and tones leave no
// trace):
//   1. Only Write produces text.  Clear writes a form-feed line "\f\n".
//      ClearArea, ScrollUp and RestoreArea change the screen silently.
//   2. A transcript line is the text of one screen row (trailing blanks
//      cut), written when the program is done with the row: when it writes on
//      another row, clears, scrolls, restores an area, or at Finish().  Text
//      written along one row thus reads as one line, in the order written.
//   3. A row is written only when its text differs from what the transcript
//      last showed for it, counting the silent changes of rule 1 as shown: a
//      repaint of the same text, or a restored area, adds nothing.
//   4. When keys are asked for (KeyPressed, ReadKey) and on Flush, the row
//      being written is shown as it stands without ending the line, so a
//      prompt appears before its answer is read.  If the row later only grows
//      at its end, the new text continues that line; if it changed
//      otherwise, the line ends and the row is written again in full.
//
// Snapshots (Form::kSnapshots, chosen with RB_SCREEN=snapshots): instead of
// the transcript, the whole screen as a person saw it at the moments before
// it changes wholesale: before a clear, before a saved area is put back (a
// window closes) and at Finish(), each time only when something was drawn
// since the last snapshot.  A snapshot is a rule line with the time of day
// ("── screen at 12:00:07 ──…"), the 25 rows as UTF-8 text (trailing blanks
// cut), and a closing rule; attributes leave no trace.
//
// Keys: bytes of the input fd through KeyDecoder with LF as Enter (CR, LF
// and CR LF are each one Enter; ESC sequences give cursor and function keys,
// ESC + letter gives ALT+letter, ESC [ 1 3 ; 5 u gives Ctrl-Enter).  At end
// of input KeyPressed stays false once the queue is empty, and ReadKey
// calls the end-of-input handler, which must end the program (the default
// one, set up by TheScreen(), writes a one-line note to stderr and calls
// plat::ProgramExit(1)); should it return, ReadKey returns 0.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/screen_grid.h"

namespace plat {

class StreamScreen final : public Screen {
 public:
  enum class Form : uint8_t { kTranscript, kSnapshots };

  // Writes to out and reads from inFd, owning neither.
  StreamScreen(std::FILE* out, int inFd, std::function<void()> onEndOfInput,
               Form form = Form::kTranscript);
  ~StreamScreen() override;  // Finish(), and stops watching inFd

  void Write(int row, int col, uint8_t attr, std::string_view text) override;
  void Clear(uint8_t attr) override;
  void ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) override;
  void ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) override;
  void SetCursor(int row, int col) override;
  void GetCursor(int* row, int* col) override;
  Cell At(int row, int col) const override;
  void Tone(uint32_t hz, uint32_t ms) override;
  bool KeyPressed() override;
  uint16_t ReadKey() override;
  void Flush() override;

  // Ends the transcript: the open row is written and the stream flushed.
  void Finish();
  bool AtEndOfInput() const { return eof_; }

 protected:
  void RestoreRow(int row, int col, const Cell* cells, int n) override;

 private:
  class Input final : public WaitSource {
   public:
    explicit Input(StreamScreen* s) : s_(s) {}
    int Fd() const override { return s_->eof_ ? -1 : s_->inFd_; }
    void Poll() override { s_->ReadInput(); }

   private:
    StreamScreen* s_;
  };

  void ReadInput();               // takes what the fd has without blocking
  void SettleOpenRow();           // rule 2
  void ShowOpenRow();             // rule 4
  void SilentChange(const Area& a);  // rule 1's silent changes
  void Emit(std::string_view cp437);
  void Snapshot();                // the whole screen, when drawn on since the last
  bool Snapshots() const { return form_ == Form::kSnapshots; }

  std::FILE* out_;
  Form form_;
  bool drawn_ = false;  // snapshots: the screen changed since the last one
  int inFd_;
  std::function<void()> onEndOfInput_;
  CellGrid grid_;
  std::string shown_[kScreenRows];  // what the transcript last showed per row
  int openRow_ = -1;                // the row being written, or -1
  std::string openShown_;           // of the open row, written without newline
  int row_ = 0, col_ = 0;
  bool eof_ = false;
  KeyDecoder keys_{true};
  Input input_{this};
};

}  // namespace plat
