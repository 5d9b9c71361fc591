// The stream backend (transcript rules in screen_stream.h).
#include "platform/screen_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace plat {
namespace {

constexpr std::size_t kReadChunk = 512;
constexpr std::size_t kMaxReadPerPoll = 64 * 1024;  // leave the rest for the next poll
constexpr const char* kClearLine = "\f\n";
constexpr const char* kRule = "\u2500";        // a snapshot's rule lines
constexpr int kSnapshotHeadCols = 21;        // "─ screen at hh:mm:ss "

// The zero timeout makes this a pure check that never waits. Hang-up and error count as readable
// so that the read() that follows gets to report the end of input.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

StreamScreen::StreamScreen(std::FILE* out, int inFd, std::function<void()> onEndOfInput,
                           Form form)
    : out_(out), form_(form), inFd_(inFd), onEndOfInput_(std::move(onEndOfInput)) {
  eof_ = inFd_ < 0;
  AddWaitSource(&input_);
}

// The wait list holds a pointer into this object, so it must be taken off here. Finish() still
// writes, so out_ has to be open until then.
StreamScreen::~StreamScreen() {
  RemoveWaitSource(&input_);
  Finish();
}

void StreamScreen::Emit(std::string_view cp437) {
  for (char c : cp437) {
    const std::string_view u = Cp437ToUtf8(static_cast<uint8_t>(c));
    std::fwrite(u.data(), 1, u.size(), out_);
  }
}

void StreamScreen::Snapshot() {
  if (!drawn_) return;
  drawn_ = false;
  const DateTime t = Now();
  char head[32];
  std::snprintf(head, sizeof head, "%s screen at %02u:%02u:%02u ", kRule, unsigned{t.hour},
                unsigned{t.minute}, unsigned{t.second});
  std::fputs(head, out_);
  for (int i = kSnapshotHeadCols; i < kScreenCols; ++i) std::fputs(kRule, out_);
  std::fputc('\n', out_);
  for (int r = 0; r < kScreenRows; ++r) {
    Emit(grid_.RowText(r));
    std::fputc('\n', out_);
  }
  for (int i = 0; i < kScreenCols; ++i) std::fputs(kRule, out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

// Ends the open row's line. If "Name:" was shown and the row now reads "Name: Bob", only " Bob"
// and a newline go out; had it become "Done", the old line is ended and "Done" gets its own. A row
// not yet shown is written only if it differs from shown_.
void StreamScreen::SettleOpenRow() {
  if (openRow_ < 0) return;
  const std::string text = grid_.RowText(openRow_);
  if (!openShown_.empty()) {
    if (text.starts_with(openShown_)) {
      Emit(std::string_view(text).substr(openShown_.size()));
    } else {
      std::fputc('\n', out_);
      Emit(text);
    }
    std::fputc('\n', out_);
  } else if (text != shown_[openRow_]) {
    Emit(text);
    std::fputc('\n', out_);
  }
  shown_[openRow_] = text;
  openRow_ = -1;
  openShown_.clear();
  std::fflush(out_);
}

// Leaves openRow_ and shown_ alone: the line stays unfinished, and openShown_ remembers how much
// of it is out for the next call or SettleOpenRow.
void StreamScreen::ShowOpenRow() {
  if (openRow_ >= 0) {
    const std::string text = grid_.RowText(openRow_);
    if (!openShown_.empty() && text.starts_with(openShown_)) {
      Emit(std::string_view(text).substr(openShown_.size()));
      openShown_ = text;
    } else if (!openShown_.empty() && text != openShown_) {
      std::fputc('\n', out_);
      Emit(text);
      openShown_ = text;
    } else if (openShown_.empty() && text != shown_[openRow_]) {
      Emit(text);
      openShown_ = text;
    }
  }
  std::fflush(out_);
}

// Records whole rows even when the area is narrower, so callers settle the open row first;
// otherwise its unwritten text would pass as shown.
void StreamScreen::SilentChange(const Area& a) {
  for (int r = a.r1; r <= a.r2; ++r) shown_[r] = grid_.RowText(r);
}

void StreamScreen::Write(int row, int col, uint8_t attr, std::string_view text) {
  if (Snapshots()) {
    drawn_ = !grid_.Write(row, col, attr, text).Empty() || drawn_;
    return;
  }
  if (row != openRow_) SettleOpenRow();
  if (grid_.Write(row, col, attr, text).Empty()) return;
  openRow_ = row;
}

void StreamScreen::Clear(uint8_t attr) {
  const Area all = ClampArea(0, 0, kScreenRows - 1, kScreenCols - 1);
  if (Snapshots()) {
    Snapshot();
    grid_.Fill(all, attr);
    return;
  }
  SettleOpenRow();
  grid_.Fill(all, attr);
  SilentChange(all);
  std::fputs(kClearLine, out_);
  std::fflush(out_);
}

void StreamScreen::ClearArea(int r1, int c1, int r2, int c2, uint8_t attr) {
  SettleOpenRow();
  const Area a = ClampArea(r1, c1, r2, c2);
  if (a.Empty()) return;
  grid_.Fill(a, attr);
  SilentChange(a);
  drawn_ = true;
}

void StreamScreen::ScrollUp(int r1, int c1, int r2, int c2, uint8_t attr) {
  SettleOpenRow();
  const Area a = ClampArea(r1, c1, r2, c2);
  if (a.Empty()) return;
  grid_.ScrollUp(a, attr);
  SilentChange(a);
  drawn_ = true;
}

// A snapshot first: the window about to close is the moment to show.
void StreamScreen::RestoreRow(int row, int col, const Cell* cells, int n) {
  if (Snapshots()) Snapshot();
  SettleOpenRow();
  for (int i = 0; i < n; ++i) grid_.Put(row, col + i, cells[i]);
  SilentChange(Area{row, col, row, col + n - 1});
}

void StreamScreen::SetCursor(int row, int col) {
  row_ = row;
  col_ = col;
}

void StreamScreen::GetCursor(int* row, int* col) {
  *row = row_;
  *col = col_;
}

Cell StreamScreen::At(int row, int col) const { return grid_.At(row, col); }

void StreamScreen::Tone(uint32_t /*hz*/, uint32_t ms) { plat::Delay(ms); }

void StreamScreen::Flush() {
  if (!Snapshots()) ShowOpenRow();
}

void StreamScreen::Finish() {
  if (Snapshots()) Snapshot();
  SettleOpenRow();
  std::fflush(out_);
}

void StreamScreen::ReadInput() {
  std::size_t taken = 0;
  // Readable() is asked before each read because the fd may be a blocking one.
  while (!eof_ && taken < kMaxReadPerPoll && Readable(inFd_)) {
    char buf[kReadChunk];
    const ssize_t n = read(inFd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      eof_ = true;  // end of input, or an error that ends it
      break;
    }
    keys_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    taken += static_cast<std::size_t>(n);
  }
  keys_.Finish();  // nothing more for now: an ESC on its own is Esc
}

bool StreamScreen::KeyPressed() {
  if (!Snapshots()) ShowOpenRow();
  ReadInput();
  return !keys_.Empty();
}

uint16_t StreamScreen::ReadKey() {
  if (!Snapshots()) ShowOpenRow();
  ReadInput();
  while (keys_.Empty() && !eof_) {
    plat::Idle();
    ReadInput();  // also when called from inside a Poll(), where Idle polls nothing
  }
  if (keys_.Empty()) {
    Finish();
    if (onEndOfInput_) onEndOfInput_();
    return 0;
  }
  return keys_.Pop();
}

}  // namespace plat
