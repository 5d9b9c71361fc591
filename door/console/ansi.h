// The console's local ANSI interpreter: shows on the local screen what the
// caller's terminal shows for the same bytes.
//
// Fed one byte at a time (Feed).  Plain bytes are written at the screen's
// cursor as a teletype does: CR returns to column 1, LF moves down a row, BS
// moves left a column, a byte in the last column wraps to the next row, and
// moving below the last row scrolls the screen up.  ESC "[" starts a control
// sequence of up to five parameters of up to five digits each; the commands
// A B C D H f J K s u h l n m are carried out, anything else is written out
// literally.  FF clears the screen, BEL sounds 220 Hz for 200 ms.
//
// State owned here: the parser state and the pending sequence, the current
// text attribute (the platform screen has none of its own), the reverse and
// bold flags and the saved cursor position.  The cursor itself is the
// screen's.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace door {

class LocalAnsi {
 public:
  static constexpr int kMaxParams = 5;
  static constexpr int kMaxDigits = 5;
  static constexpr std::size_t kMaxPending = 10;
  static constexpr uint8_t kNormalAttr = 0x07;

  void Feed(plat::Screen& scr, uint8_t ch);
  void Reset();

  uint8_t Attr() const { return attr_; }
  void SetAttr(uint8_t a) { attr_ = a; }

 private:
  enum class State : uint8_t { Normal, Escape, Bracket, Separator, Digits };

  void PutGlyph(plat::Screen& scr, uint8_t ch);  // write at the cursor, advance
  void Control(plat::Screen& scr, uint8_t ch);   // teletype CR LF BS or a glyph
  void LineFeed(plat::Screen& scr, int* row);
  void WritePending(plat::Screen& scr);          // the sequence, literally
  void RunCommand(plat::Screen& scr, uint8_t cmd);
  void SetAttributes();
  int Param(int i) const { return values_[i]; }
  void ResetSequence();

  State state_ = State::Normal;
  std::array<std::string, kMaxParams> params_{};
  std::array<int, kMaxParams> values_{};
  std::array<bool, kMaxParams> defaulted_{};
  int paramCount_ = 0;  // parameters begun so far (index of the current + 1)
  std::string pending_;
  bool reverse_ = false;
  bool bold_ = false;
  int savedRow_ = 0, savedCol_ = 0;  // 0-based; starts at the top left
  uint8_t attr_ = kNormalAttr;
};

}  // namespace door
