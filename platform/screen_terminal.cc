// The terminal backend through ncursesw.
#include "platform/screen_terminal.h"

#include <curses.h>
#include <term.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen_grid.h"
#include "platform/screen_view.h"

namespace plat {
namespace {

constexpr int kEscDelayMs = 25;  // wait for the rest of an escape sequence
constexpr int kStdinFd = 0;
constexpr uint8_t kFgMask = 0x07;
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kBgShift = 4;
constexpr int kPcColours = 8;
constexpr int kBrightColours = 16;

// curses colour of each PC colour number (PC: 0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey).
constexpr short kCursesColour[kPcColours] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool g_open = false;  // a terminal screen is set up (endwin still due)

void OnCrash(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallCrashHandlers() {
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigaction(sig, &sa, nullptr);
  }
}

// Makes sure the C library speaks UTF-8, which ncursesw needs to draw the
// glyphs; true when it does.
bool UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
         std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace

class TerminalScreen final : public Screen {
 public:
  explicit TerminalScreen(bool utf8);
  ~TerminalScreen() override { RestoreTerminal(); RemoveWaitSource(&input_); }

  void Write(int row, int col, uint8_t attr, std::string_view text) override;
  void Clear(uint8_t attr) override { ClearArea(0, 0, kScreenRows - 1, kScreenCols - 1, attr); }
  void ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) override;
  void ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) override;
  void SetCursor(int row, int col) override;
  void GetCursor(int* row, int* col) override { *row = row_; *col = col_; }
  Cell At(int row, int col) const override { return grid_.At(row, col); }
  void Tone(uint32_t hz, uint32_t ms) override;
  bool KeyPressed() override;
  uint16_t ReadKey() override;
  void Flush() override;

 private:
  class Input final : public WaitSource {
   public:
    explicit Input(TerminalScreen* s) : s_(s) {}
    int Fd() const override { return kStdinFd; }
    void Poll() override { s_->ReadKeys(); }

   private:
    TerminalScreen* s_;
  };

  void SetUpColours();
  short PairOf(uint8_t attr) const;
  attr_t AttrsOf(uint8_t attr) const;
  void Draw(const Area& a);  // puts the grid's cells of a that are in view on the terminal
  void Redraw();             // the whole view anew (after it moved or the terminal changed)
  void ReadKeys();           // takes every key ncurses has, refreshing first

  bool utf8_;
  bool bright16_ = false;  // 16 foreground colours available
  bool colour_ = false;
  CellGrid grid_;
  ScreenView view_;
  int row_ = 0, col_ = 0;
  bool cursorHidden_ = false;
  KeyDecoder keys_{false};
  Input input_{this};
};

TerminalScreen::TerminalScreen(bool utf8) : utf8_(utf8) {
  cbreak();
  noecho();
  nonl();  // CR stays Enter, LF stays Ctrl-Enter
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  SetUpColours();
  view_.Resize(LINES, COLS);
  Draw(ClampArea(0, 0, kScreenRows - 1, kScreenCols - 1));
  AddWaitSource(&input_);
  Flush();
}

// Pair numbers: 16-colour terminals use 1 + bg * 16 + fg; 8-colour ones
// bg * 8 + fg with pair 0 (fixed light grey on black) standing in for 7 and
// pair 7 taking black on black.
void TerminalScreen::SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  colour_ = true;
  bright16_ = COLORS >= kBrightColours && COLOR_PAIRS > kPcColours * kBrightColours;
  for (int bg = 0; bg < kPcColours; ++bg) {
    for (int fg = 0; fg < (bright16_ ? kBrightColours : kPcColours); ++fg) {
      const short cfg = static_cast<short>(kCursesColour[fg & kFgMask] + (fg >= kPcColours ? 8 : 0));
      const uint8_t attr = static_cast<uint8_t>(bg << kBgShift | fg);
      const short pair = PairOf(attr);
      if (pair != 0) init_pair(pair, cfg, kCursesColour[bg]);
    }
  }
}

short TerminalScreen::PairOf(uint8_t attr) const {
  const int fg = attr & (kFgMask | kBrightBit);
  const int bg = (attr >> kBgShift) & kFgMask;
  if (bright16_) return static_cast<short>(1 + bg * kBrightColours + fg);
  const int n = bg * kPcColours + (fg & kFgMask);
  return static_cast<short>(n == 7 ? 0 : n == 0 ? 7 : n);
}

attr_t TerminalScreen::AttrsOf(uint8_t attr) const {
  attr_t a = A_NORMAL;
  if ((attr & kBlinkBit) != 0) a |= A_BLINK;
  if (!colour_) {
    if ((attr >> kBgShift & kFgMask) != 0) a |= A_REVERSE;
    if ((attr & kBrightBit) != 0) a |= A_BOLD;
  } else if (!bright16_ && (attr & kBrightBit) != 0) {
    a |= A_BOLD;
  }
  return a;
}

void TerminalScreen::Draw(const Area& a) {
  if (a.Empty()) return;
  for (int r = a.r1; r <= a.r2; ++r) {
    for (int c = a.c1; c <= a.c2; ++c) {
      if (!view_.Shows(r, c)) continue;
      const Cell cell = grid_.At(r, c);
      char32_t cp = Cp437ToUnicode(cell.ch);
      if (!utf8_ && cp >= 0x80) cp = U'?';
      const wchar_t wc[2] = {static_cast<wchar_t>(cp), L'\0'};
      cchar_t cc;
      setcchar(&cc, wc, AttrsOf(cell.attr), colour_ ? PairOf(cell.attr) : 0, nullptr);
      // the bottom-right cell reports ERR but is drawn
      mvadd_wch(r - view_.Top(), c - view_.Left(), &cc);
    }
  }
}

void TerminalScreen::Redraw() {
  erase();
  Draw(ClampArea(0, 0, kScreenRows - 1, kScreenCols - 1));
}

void TerminalScreen::Write(int row, int col, uint8_t attr, std::string_view text) {
  Draw(grid_.Write(row, col, attr, text));
}

void TerminalScreen::ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) {
  const Area a = ClampArea(r1, c1, r2, c2);
  if (a.Empty()) return;
  grid_.Fill(a, attr);
  Draw(a);
}

void TerminalScreen::ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) {
  const Area a = ClampArea(r1, c1, r2, c2);
  grid_.ScrollUp(a, attr);
  Draw(a);
}

void TerminalScreen::SetCursor(int row, int col) {
  row_ = row;
  col_ = col;
  const bool hide = row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols;
  if (hide != cursorHidden_) curs_set(hide ? 0 : 1);
  cursorHidden_ = hide;
  if (view_.Follow(row, col)) Redraw();
}

void TerminalScreen::Flush() {
  if (!g_open) return;
  if (!cursorHidden_) move(row_ - view_.Top(), col_ - view_.Left());
  refresh();
}

void TerminalScreen::Tone(uint32_t /*hz*/, uint32_t ms) {
  beep();
  Flush();
  plat::Delay(ms);
}

void TerminalScreen::ReadKeys() {
  if (!g_open) return;
  Flush();  // get_wch refreshes too, with the cursor where we left it
  for (;;) {
    wint_t wc = 0;
    const int r = get_wch(&wc);
    if (r == ERR) break;
    if (r == KEY_CODE_YES) {
      if (wc == KEY_RESIZE) {  // ncurses resized its windows: paint them anew
        view_.Resize(LINES, COLS);
        Redraw();
        clearok(curscr, TRUE);
        continue;
      }
      keys_.Push(KeyFromCurses(static_cast<int>(wc)));
    } else if (wc < 0x80) {
      const char b = static_cast<char>(wc);
      keys_.Feed(std::string_view(&b, 1));
    } else {
      const int ch = Cp437FromUnicode(static_cast<char32_t>(wc));
      if (ch >= 0x80) keys_.Push(KeyFromByte(static_cast<uint8_t>(ch)));
    }
  }
  keys_.Finish();
}

bool TerminalScreen::KeyPressed() {
  ReadKeys();
  return !keys_.Empty();
}

uint16_t TerminalScreen::ReadKey() {
  ReadKeys();
  while (keys_.Empty()) {
    plat::Idle();
    ReadKeys();  // also when called from inside a Poll(), where Idle polls nothing
  }
  return keys_.Pop();
}

// Says once, before the terminal is taken over (so the line stays readable
// after the run), that it is smaller than the screen and what is done about it.
void NoteSmallTerminal() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row >= kScreenRows && ws.ws_col >= kScreenCols) return;
  std::fprintf(stderr, "%s: the terminal (%ux%u) is smaller than the screen (%dx%d)\n",
               ProgramName().c_str(), ws.ws_col, ws.ws_row, kScreenCols, kScreenRows);
  std::fflush(stderr);
}

std::unique_ptr<Screen> OpenTerminalScreen() {
  if (g_open) return nullptr;
  NoteSmallTerminal();
  const bool utf8 = UseUtf8Locale();
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) return nullptr;
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {  // no cursor addressing
    endwin();
    delscreen(term);
    return nullptr;
  }
  g_open = true;
  InstallCrashHandlers();
  return std::make_unique<TerminalScreen>(utf8);
}

void RestoreTerminal() {
  if (!g_open) return;
  g_open = false;
  endwin();
}

}  // namespace plat
