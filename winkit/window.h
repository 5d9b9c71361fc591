// Framed windows on the 80 x 25 text screen, and the few direct screen
// operations the kit's users need.
//
// Coordinates here are counted from 1, as a sysop counts rows and columns
// (row 1 is the top row, column 1 the left one); the platform screen counts
// from 0 and the conversion happens only in this file.
//
// A Window is given its interior (the frame lies one cell outside it).  Open
// saves the cells under the frame and interior, draws the frame with its
// header and footer and clears the interior; Close puts the saved cells
// back.  A window closes itself when destroyed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace winkit {

// Frame characters (code page 437): corners, then horizontal and vertical.
struct FrameChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
inline constexpr FrameChars kSingleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
inline constexpr FrameChars kDoubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
// Double horizontal, single vertical lines.
inline constexpr FrameChars kDoubleTopFrame{0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};

struct WindowLayout {
  int top = 1, left = 1, bottom = 1, right = 1;  // the interior, inclusive
  FrameChars frame = kSingleFrame;
  uint8_t frameAttr = 0x07;
  uint8_t textAttr = 0x07;
  std::string header;  // centred on the top edge ("" = none)
  std::string footer;  // centred on the bottom edge
};

// The kit's own messages.
inline constexpr const char* kMsgInsufficientMemory = "Insufficient memory";

class Window {
 public:
  Window(plat::Screen& screen, WindowLayout layout);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // False when the memory to save the area cannot be had (nothing drawn).
  bool Open();
  void Close();
  bool IsOpen() const { return open_; }

  // Text at an interior position (row 1, column 1 = the interior's top
  // left), clipped to the interior.
  void Write(int row, int col, uint8_t attr, std::string_view text);
  void Write(int row, int col, std::string_view text) { Write(row, col, layout_.textAttr, text); }
  void ClearInterior();
  void ClearRow(int row, uint8_t attr);
  // The cursor at an interior position.
  void PlaceCursor(int row, int col);

  int Rows() const { return layout_.bottom - layout_.top + 1; }
  int Cols() const { return layout_.right - layout_.left + 1; }
  const WindowLayout& Layout() const { return layout_; }
  plat::Screen& Screen() { return screen_; }

 private:
  void DrawFrame();
  std::size_t SaveBytes() const;

  plat::Screen& screen_;
  WindowLayout layout_;
  bool open_ = false;
  void* budget_ = nullptr;  // memory counted against the program's budget
  std::vector<plat::Cell> saved_;
};

// Direct screen operations, 1-based.
void WriteAt(plat::Screen& screen, int row, int col, uint8_t attr, std::string_view text);
void FillRow(plat::Screen& screen, int row, uint8_t attr);
void PlaceCursor(plat::Screen& screen, int row, int col);
void HideCursor(plat::Screen& screen);
// Shows what was written, then waits for one key.
uint16_t ReadKey(plat::Screen& screen);

// The cursor as it was, put back when the guard goes.
class CursorKeeper {
 public:
  explicit CursorKeeper(plat::Screen& screen);
  ~CursorKeeper();
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;

 private:
  plat::Screen& screen_;
  int row_ = 0, col_ = 0;
};

// A framed pop-up with one line of text at its row 2, column 2; waits for a
// key, closes and returns the key.  When the window cannot be opened the
// text goes on the bottom row instead.
uint16_t ShowMessage(plat::Screen& screen, const WindowLayout& layout, std::string_view text,
                     uint8_t attr);

}  // namespace winkit
