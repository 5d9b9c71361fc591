#include "winkit/window.h"

#include <algorithm>

#include "platform/memory.h"

namespace winkit {
namespace {

// 1-based row/column to the platform's 0-based ones.
constexpr int R(int row) { return row - 1; }
constexpr int C(int col) { return col - 1; }

// Overlays the text on a line of fill characters, cutting it to the width first. An odd remainder
// goes to the right: 5 characters in width 10 start at offset 2, leaving 3 fills after them.
std::string Centred(std::string_view text, int width, char fill) {
  std::string line(static_cast<std::size_t>(std::max(width, 0)), fill);
  if (text.empty() || width <= 0) return line;
  const std::string_view t = text.substr(0, static_cast<std::size_t>(width));
  line.replace((line.size() - t.size()) / 2, t.size(), t);
  return line;
}

}  // namespace

Window::Window(plat::Screen& screen, WindowLayout layout) : screen_(screen), layout_(std::move(layout)) {}

Window::~Window() { Close(); }

// The frame adds one cell on each side, so a 3 x 10 interior counts 5 x 12 = 60 cells. Close
// passes the same figure to MemFree, which holds because the layout does not change after
// construction.
std::size_t Window::SaveBytes() const {
  return static_cast<std::size_t>((Rows() + 2) * (Cols() + 2)) * sizeof(plat::Cell);
}

bool Window::Open() {
  if (open_) return true;
  // This block only reserves the amount; the cells themselves go into saved_. Failing here leaves
  // the screen untouched and open_ false.
  budget_ = plat::MemAlloc(SaveBytes());
  if (budget_ == nullptr) return false;
  saved_ = screen_.SaveArea(R(layout_.top - 1), C(layout_.left - 1), R(layout_.bottom + 1),
                            C(layout_.right + 1));
  open_ = true;
  DrawFrame();
  ClearInterior();
  return true;
}

void Window::Close() {
  // Makes a second Close harmless, so the destructor can call it after an explicit one.
  if (!open_) return;
  screen_.RestoreArea(R(layout_.top - 1), C(layout_.left - 1), R(layout_.bottom + 1),
                      C(layout_.right + 1), saved_);
  saved_.clear();
  plat::MemFree(budget_, SaveBytes());
  budget_ = nullptr;
  open_ = false;
}

void Window::DrawFrame() {
  const FrameChars& f = layout_.frame;
  const int width = Cols();
  const char h = static_cast<char>(f.horizontal);
  const std::string top = static_cast<char>(f.topLeft) + Centred(layout_.header, width, h) +
                          static_cast<char>(f.topRight);
  const std::string bottom = static_cast<char>(f.bottomLeft) +
                             Centred(layout_.footer, width, h) + static_cast<char>(f.bottomRight);
  // Row by row, top to bottom, so that a transcript of the screen reads in
  // order.
  WriteAt(screen_, layout_.top - 1, layout_.left - 1, layout_.frameAttr, top);
  const std::string v(1, static_cast<char>(f.vertical));
  for (int row = layout_.top; row <= layout_.bottom; ++row) {
    WriteAt(screen_, row, layout_.left - 1, layout_.frameAttr, v);
    WriteAt(screen_, row, layout_.right + 1, layout_.frameAttr, v);
  }
  WriteAt(screen_, layout_.bottom + 1, layout_.left - 1, layout_.frameAttr, bottom);
}

void Window::Write(int row, int col, uint8_t attr, std::string_view text) {
  if (row < 1 || row > Rows() || col > Cols()) return;
  // Text starting left of the interior loses its hidden part: "ABCDE" at column -1 drops 2
  // characters and shows "CDE" from column 1.
  if (col < 1) {
    const auto cut = static_cast<std::size_t>(1 - col);
    if (cut >= text.size()) return;
    text.remove_prefix(cut);
    col = 1;
  }
  text = text.substr(0, static_cast<std::size_t>(Cols() - col + 1));
  WriteAt(screen_, layout_.top + row - 1, layout_.left + col - 1, attr, text);
}

void Window::ClearRow(int row, uint8_t attr) {
  if (row < 1 || row > Rows()) return;
  const int r = layout_.top + row - 1;
  screen_.ClearArea(R(r), C(layout_.left), R(r), C(layout_.right), attr);
}

void Window::ClearInterior() {
  screen_.ClearArea(R(layout_.top), C(layout_.left), R(layout_.bottom), C(layout_.right),
                    layout_.textAttr);
}

void Window::PlaceCursor(int row, int col) {
  // The qualifier is needed because the member's name hides the free function. Unlike Write, this
  // does not clip the position.
  winkit::PlaceCursor(screen_, layout_.top + row - 1, layout_.left + col - 1);
}

void WriteAt(plat::Screen& screen, int row, int col, uint8_t attr, std::string_view text) {
  screen.Write(R(row), C(col), attr, text);
}

void FillRow(plat::Screen& screen, int row, uint8_t attr) {
  screen.Write(R(row), 0, attr, std::string(plat::kScreenCols, ' '));
}

void PlaceCursor(plat::Screen& screen, int row, int col) { screen.SetCursor(R(row), C(col)); }

void HideCursor(plat::Screen& screen) { screen.SetCursor(-1, -1); }

uint16_t ReadKey(plat::Screen& screen) {
  screen.Flush();
  return screen.ReadKey();
}

CursorKeeper::CursorKeeper(plat::Screen& screen) : screen_(screen) {
  screen_.GetCursor(&row_, &col_);
}

CursorKeeper::~CursorKeeper() { screen_.SetCursor(row_, col_); }

uint16_t ShowMessage(plat::Screen& screen, const WindowLayout& layout, std::string_view text,
                     uint8_t attr) {
  // Declared before the window so that it is destroyed after it: the covered cells return first,
  // then the cursor. Both happen only once the key has been read.
  CursorKeeper cursor(screen);
  Window w(screen, layout);
  if (!w.Open()) {
    FillRow(screen, plat::kScreenRows, attr);
    WriteAt(screen, plat::kScreenRows, 1, attr, text);
    return ReadKey(screen);
  }
  w.Write(2, 2, attr, text);
  HideCursor(screen);
  return ReadKey(screen);
}

}  // namespace winkit
