// The headless screen for tests.
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/screen_grid.h"

namespace plat {

HeadlessScreen::HeadlessScreen() : grid_(std::make_unique<CellGrid>()) {}
HeadlessScreen::~HeadlessScreen() = default;

void HeadlessScreen::Write(int row, int col, uint8_t attr, std::string_view text) {
  // The drawn area is not needed here, as there is no display to refresh.
  grid_->Write(row, col, attr, text);
}

void HeadlessScreen::Clear(uint8_t attr) { ClearArea(0, 0, kScreenRows - 1, kScreenCols - 1, attr); }

void HeadlessScreen::ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) {
  const Area a = ClampArea(r1, c1, r2, c2);
  if (!a.Empty()) grid_->Fill(a, attr);
}

void HeadlessScreen::ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) {
  // No check for an empty area is needed: the grid's ScrollUp returns at once on one.
  grid_->ScrollUp(ClampArea(r1, c1, r2, c2), attr);
}

// A position off the screen is stored too, so GetCursor returns it unchanged while the cursor is
// hidden.
void HeadlessScreen::SetCursor(int row, int col) {
  row_ = row;
  col_ = col;
  cursorHidden_ = row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols;
}

void HeadlessScreen::GetCursor(int* row, int* col) {
  *row = row_;
  *col = col_;
}

Cell HeadlessScreen::At(int row, int col) const { return grid_->At(row, col); }

void HeadlessScreen::Tone(uint32_t hz, uint32_t ms) {
  // The tone is recorded before the delay, so code that runs during the wait already sees it.
  ++tones;
  lastToneHz = hz;
  lastToneMs = ms;
  plat::Delay(ms);
}

bool HeadlessScreen::KeyPressed() { return !keys_.empty(); }

uint16_t HeadlessScreen::ReadKey() {
  // A key already queued is returned without idling; otherwise the queue is checked again after
  // each Idle.
  for (int i = 0; keys_.empty() && i < kMaxIdles; ++i) plat::Idle();
  if (keys_.empty()) {
    std::fprintf(stderr, "HeadlessScreen::ReadKey: no key queued after %d idles\n", kMaxIdles);
    std::abort();
  }
  const uint16_t k = keys_.front();
  keys_.erase(keys_.begin());
  return k;
}

void HeadlessScreen::PushKey(uint16_t code) { keys_.push_back(code); }

void HeadlessScreen::PushText(std::string_view text) {
  // The cast keeps bytes from 80h up from turning negative where char is signed.
  for (char c : text) keys_.push_back(KeyFromByte(static_cast<uint8_t>(c)));
}

std::string HeadlessScreen::RowText(int row) const { return grid_->RowText(row); }

std::string HeadlessScreen::Text() const {
  std::string s;
  // Blank rows stay as empty lines, so the text has 24 newlines and line n is row n.
  for (int r = 0; r < kScreenRows; ++r) {
    if (r > 0) s.push_back('\n');
    s += grid_->RowText(r);
  }
  return s;
}

}  // namespace plat
