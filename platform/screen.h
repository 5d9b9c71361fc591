// The local text screen and keyboard: 80 x 25 cells of code page 437
// characters with PC attributes (low nibble foreground, bits 4-6 background,
// bit 7 blink), and BIOS-style key codes.
//
// Backends: a real terminal through ncursesw; a plain stream when standard
// input and output are not a terminal (screen text written to stdout in
// order as UTF-8, keys read from stdin); a headless screen for tests.
//
// Rules every backend keeps:
//   - Rows and columns are 0-based.  Write draws on one row and drops what
//     falls outside the screen; area corners (inclusive) are clamped to the
//     screen, and an area with r1 > r2 or c1 > c2 is empty.
//   - SetCursor to a position outside the screen hides the cursor; a
//     position on it shows the cursor there again.
//   - Tone sounds (the terminal beeps; the others only count it) and takes
//     its time through plat::Delay(ms), as the speaker did.
//   - KeyPressed never waits.  ReadKey waits through plat::Idle; what it does
//     when no key can come is the backend's (HeadlessScreen and the stream
//     backend below).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Key codes as the BIOS gives them: scan code << 8 | ASCII.  Extended keys
// have ASCII 0.
namespace key {
inline constexpr uint16_t kEnter = 0x1C0D;
inline constexpr uint16_t kCtrlEnter = 0x1C0A;
inline constexpr uint16_t kEsc = 0x011B;
inline constexpr uint16_t kBackspace = 0x0E08;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kHome = 0x4700;
inline constexpr uint16_t kEnd = 0x4F00;
inline constexpr uint16_t kPgUp = 0x4900;
inline constexpr uint16_t kPgDn = 0x5100;
inline constexpr uint16_t kIns = 0x5200;
inline constexpr uint16_t kDel = 0x5300;
inline constexpr uint16_t F(int n) {  // F1..F10
  return static_cast<uint16_t>((0x3A + n) << 8);
}
uint16_t Alt(char letter);  // ALT+A..Z
}  // namespace key

class Screen {
 public:
  virtual ~Screen() = default;
  // Writes text (CP437 bytes) at row, col (0-based) in attr; clipped at the
  // right edge.  Does not move the cursor.
  virtual void Write(int row, int col, uint8_t attr, std::string_view text) = 0;
  virtual void Clear(uint8_t attr) = 0;
  virtual void ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) = 0;
  virtual void ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) = 0;  // one line
  virtual void SetCursor(int row, int col) = 0;
  virtual void GetCursor(int* row, int* col) = 0;
  virtual Cell At(int row, int col) const = 0;
  virtual void Tone(uint32_t hz, uint32_t ms) = 0;
  virtual bool KeyPressed() = 0;
  virtual uint16_t ReadKey() = 0;  // waits (through the clock's Idle)
  virtual void Flush() {}         // makes what was written visible

  // Saving and restoring an area (inclusive corners, clamped to the screen):
  // the cells row by row.  RestoreArea puts back as many cells as it is
  // given, up to the size of the area.
  std::vector<Cell> SaveArea(int r1, int c1, int r2, int c2) const;
  void RestoreArea(int r1, int c1, int r2, int c2, const std::vector<Cell>& cells);

 protected:
  // Puts n saved cells back on one row from col (on the screen, in range).
  // The default writes each run of one attribute with Write.
  virtual void RestoreRow(int row, int col, const Cell* cells, int n);
};

// The program's screen: chosen on first use unless a test installed one:
// the terminal when standard input and output are both terminals, else the
// stream.  The chosen backend is set up once and lives until the program
// ends; the exit chain puts the terminal back.
Screen& TheScreen();
Screen* SetScreen(Screen* s);  // returns the previous; nullptr = default

class CellGrid;

// Headless screen for tests: cells readable, keys queued.  ReadKey on an
// empty queue idles the clock (so wait sources may queue keys meanwhile) up
// to kMaxIdles times and then stops the test program with a message on
// stderr (abort): a test that asks for a key it never queued fails loudly
// instead of hanging.
class HeadlessScreen final : public Screen {
 public:
  static constexpr int kMaxIdles = 1000;  // about 55 s of clock time

  HeadlessScreen();
  ~HeadlessScreen() override;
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

  void PushKey(uint16_t code);
  void PushText(std::string_view text);  // each byte as KeyFromByte gives it (CR = Enter, LF = Ctrl-Enter)
  std::string RowText(int row) const;    // CP437 bytes, trailing blanks cut
  std::string Text() const;              // all rows joined by '\n'
  bool CursorHidden() const { return cursorHidden_; }
  int tones = 0;
  uint32_t lastToneHz = 0, lastToneMs = 0;

 private:
  std::unique_ptr<CellGrid> grid_;
  std::vector<uint16_t> keys_;
  int row_ = 0, col_ = 0;
  bool cursorHidden_ = false;
};

// UTF-8 text of a code page 437 byte.
std::string_view Cp437ToUtf8(uint8_t ch);

}  // namespace plat
