// The local text screen and keyboard: 80 x 25 cells of code page 437
// characters with PC attributes (low nibble foreground, bits 4-6 background,
// bit 7 blink), and BIOS-style key codes.
//
// Backends: a real terminal through ncursesw; a plain stream when standard
// input and output are not a terminal (screen text written to stdout in
// order as UTF-8, keys read from stdin); a headless screen for tests.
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

  // Saving and restoring an area (inclusive corners).
  std::vector<Cell> SaveArea(int r1, int c1, int r2, int c2) const;
  void RestoreArea(int r1, int c1, int r2, int c2, const std::vector<Cell>& cells);
};

// The program's screen: chosen on first use (terminal, else stream) unless a
// test installed one.
Screen& TheScreen();
Screen* SetScreen(Screen* s);  // returns the previous; nullptr = default

// Headless screen for tests: cells readable, keys queued.
class HeadlessScreen final : public Screen {
 public:
  HeadlessScreen();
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
  void PushText(std::string_view text);  // each byte as its key (CR = Enter)
  std::string RowText(int row) const;    // CP437 bytes, trailing blanks cut
  std::string Text() const;              // all rows joined by '\n'
  int tones = 0;

 private:
  std::vector<Cell> cells_;
  std::vector<uint16_t> keys_;
  int row_ = 0, col_ = 0;
};

// UTF-8 text of a code page 437 byte.
std::string_view Cp437ToUtf8(uint8_t ch);

}  // namespace plat
