#include "door/console/ansi.h"

#include <algorithm>

namespace door {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint32_t kBellHz = 220;
constexpr uint32_t kBellMs = 200;
constexpr int kLastRow = plat::kScreenRows - 1;
constexpr int kLastCol = plat::kScreenCols - 1;

constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBrightBit = 0x08;
// ANSI colour number 0..7 -> PC colour.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t SwapNibbles(uint8_t a) {
  return static_cast<uint8_t>(((a & 0x0F) << 4) | ((a >> 4) & 0x0F));
}

}  // namespace

void LocalAnsi::Reset() { *this = LocalAnsi{}; }

void LocalAnsi::ResetSequence() {
  state_ = State::Normal;
  for (auto& p : params_) p.clear();
  values_.fill(0);
  defaulted_.fill(false);
  paramCount_ = 0;
  pending_.clear();
}

void LocalAnsi::LineFeed(plat::Screen& scr, int* row) {
  if (*row < kLastRow) {
    ++*row;
  } else {
    scr.ScrollUp(0, 0, kLastRow, kLastCol, attr_);
  }
}

void LocalAnsi::PutGlyph(plat::Screen& scr, uint8_t ch) {
  int row = 0, col = 0;
  scr.GetCursor(&row, &col);
  scr.Write(row, col, attr_, std::string(1, static_cast<char>(ch)));
  if (++col > kLastCol) {
    col = 0;
    LineFeed(scr, &row);
  }
  scr.SetCursor(row, col);
}

void LocalAnsi::Control(plat::Screen& scr, uint8_t ch) {
  int row = 0, col = 0;
  switch (ch) {
    case kReturn:
      scr.GetCursor(&row, &col);
      scr.SetCursor(row, 0);
      return;
    case kLineFeed:
      scr.GetCursor(&row, &col);
      LineFeed(scr, &row);
      scr.SetCursor(row, col);
      return;
    case kBackspace:
      scr.GetCursor(&row, &col);
      if (col > 0) scr.SetCursor(row, col - 1);
      return;
    default:
      PutGlyph(scr, ch);
  }
}

void LocalAnsi::WritePending(plat::Screen& scr) {
  std::string text = pending_;
  ResetSequence();
  for (char c : text) PutGlyph(scr, static_cast<uint8_t>(c));
}

void LocalAnsi::Feed(plat::Screen& scr, uint8_t ch) {
  if (pending_.size() < kMaxPending) pending_.push_back(static_cast<char>(ch));
  switch (state_) {
    case State::Normal:
      if (ch == kEsc) {
        state_ = State::Escape;
        pending_.assign(1, static_cast<char>(kEsc));
        return;
      }
      pending_.clear();
      if (ch == kFormFeed) {
        scr.Clear(attr_);
        scr.SetCursor(0, 0);
      } else if (ch == kBell) {
        scr.Tone(kBellHz, kBellMs);
      } else {
        Control(scr, ch);
      }
      return;
    case State::Escape:
      if (ch == '[') {
        state_ = State::Bracket;
        paramCount_ = 1;
      } else {
        WritePending(scr);
      }
      return;
    case State::Bracket:
    case State::Separator:
    case State::Digits:
      break;
  }
  // In the parameters.
  if (ch >= '0' && ch <= '9') {
    params_[paramCount_ - 1].push_back(static_cast<char>(ch));
    state_ = State::Digits;
  } else if (ch == '=' || ch == '?') {
    // accepted and ignored
  } else if (ch == ';') {
    if (state_ == State::Separator || paramCount_ == kMaxParams) {
      WritePending(scr);
      return;
    }
    ++paramCount_;
    state_ = State::Separator;
  } else {
    RunCommand(scr, ch);
  }
}

void LocalAnsi::RunCommand(plat::Screen& scr, uint8_t cmd) {
  // Convert the parameters: empty or invalid ones become 1, marked defaulted.
  for (int i = 0; i < kMaxParams; ++i) {
    const std::string& p = params_[i];
    if (p.empty() || p.size() > static_cast<std::size_t>(kMaxDigits)) {
      values_[i] = 1;
      defaulted_[i] = true;
    } else {
      values_[i] = std::stoi(p);
    }
  }
  if (cmd == 'J' && defaulted_[0]) values_[0] = 2;
  if (cmd == 'K' && defaulted_[0]) values_[0] = 0;
  if ((cmd >= 'A' && cmd <= 'D') && values_[0] == 0) values_[0] = 1;

  int row = 0, col = 0;
  scr.GetCursor(&row, &col);
  const int n = Param(0);
  switch (cmd) {
    case 'A': row = std::max(0, row - n); break;
    case 'B': row = std::min(kLastRow, row + n); break;
    case 'C': col = std::min(kLastCol, col + n); break;
    case 'D': col = std::max(0, col - n); break;
    case 'H':
    case 'f':
      row = std::clamp(Param(0), 1, plat::kScreenRows) - 1;
      col = std::clamp(Param(1), 1, plat::kScreenCols) - 1;
      break;
    case 'J':
      if (n == 0) {
        scr.ClearArea(row, col, row, kLastCol, attr_);
        if (row < kLastRow) scr.ClearArea(row + 1, 0, kLastRow, kLastCol, attr_);
      } else if (n == 1) {
        if (row > 0) scr.ClearArea(0, 0, row - 1, kLastCol, attr_);
        scr.ClearArea(row, 0, row, col, attr_);
      } else if (n == 2) {
        scr.Clear(attr_);
        row = col = 0;
      }
      break;
    case 'K':
      if (n == 0) scr.ClearArea(row, col, row, kLastCol, attr_);
      else if (n == 1) scr.ClearArea(row, 0, row, col, attr_);
      else if (n == 2) scr.ClearArea(row, 0, row, kLastCol, attr_);
      break;
    case 's': savedRow_ = row; savedCol_ = col; break;
    case 'u': row = savedRow_; col = savedCol_; break;
    case 'h': case 'l': case 'n': break;
    case 'm': SetAttributes(); break;
    default:
      WritePending(scr);
      return;
  }
  scr.SetCursor(row, col);
  ResetSequence();
}

void LocalAnsi::SetAttributes() {
  // "ESC [ m" with no parameter at all resets, as the caller's terminal does.
  if (paramCount_ == 1 && params_[0].empty()) {
    attr_ = kNormalAttr;
    reverse_ = bold_ = false;
    return;
  }
  for (int i = 0; i < paramCount_; ++i) {
    if (reverse_) attr_ = SwapNibbles(attr_);
    const int p = values_[i];
    if (p == 0) {
      attr_ = kNormalAttr;
      reverse_ = bold_ = false;
    } else if (p == 1 || p == 4) {
      bold_ = true;
    } else if (p == 5) {
      attr_ |= kBlinkBit;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      attr_ = 0x00;
    } else if (p == 27) {
      reverse_ = false;
    } else if (p >= 30 && p <= 37) {
      attr_ = static_cast<uint8_t>((attr_ & 0xF0) | kPcColour[p - 30]);
    } else if (p >= 40 && p <= 47) {
      attr_ = static_cast<uint8_t>((attr_ & 0x8F) | (kPcColour[p - 40] << 4));
    }
    if (reverse_) attr_ = static_cast<uint8_t>(SwapNibbles(attr_) & ~kBlinkBit);
    if (bold_) attr_ |= kBrightBit;
  }
}

}  // namespace door
