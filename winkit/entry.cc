/*
 * Edits a form of fields in a window, each laid over a picture that says which cells take a
 * character and which hold fixed text. Run copies the values into cells, and keys change only the
 * form's own state; the caller's strings are written once CheckFields passes for the whole form,
 * so Esc leaves them as they were. Moving and editing go through NextOpen, which steps over the
 * fixed cells. Fields and attributes must be set before Run, which gives up at once when there are
 * no fields.
 */
#include "winkit/entry.h"

#include <algorithm>

#include "platform/ascii.h"

namespace winkit {
namespace {

constexpr uint16_t kShiftTab = 0x0F00;

bool Printable(uint8_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

bool PictureFixed(char picture) { return picture != '9' && picture != '!' && picture != 'X'; }

// Returns the character to store, which for '!' is the capital, or 0 for one that is refused; a
// fixed position refuses them all.
uint8_t PictureAccepts(char picture, uint8_t ch) {
  if (!Printable(ch)) return 0;
  switch (picture) {
    case '9': return ch >= '0' && ch <= '9' ? ch : 0;
    case '!': return static_cast<uint8_t>(plat::AsciiUpper(static_cast<char>(ch)));
    case 'X': return ch;
    default: return 0;
  }
}

EntryScreen::EntryScreen(plat::Screen& screen, WindowLayout layout)
    : screen_(screen), window_(screen, std::move(layout)) {}

void EntryScreen::AddField(EntryField field) {
  fields_.push_back(Edit{std::move(field), {}});
}

void EntryScreen::SetAttrs(uint8_t prompt, uint8_t field, uint8_t message) {
  promptAttr_ = prompt;
  fieldAttr_ = field;
  messageAttr_ = message;
}

void EntryScreen::Load(Edit& e) {
  const std::string& pic = e.field.picture;
  const std::string value = e.field.value ? *e.field.value : std::string();
  e.cells.assign(pic.size(), ' ');
  // Value and picture are matched place by place, so the value must hold the fixed characters too:
  // under 99-99 the value 12-34 loads whole, while 1234 gives 12-4, its 3 lost under the dash.
  for (std::size_t i = 0; i < pic.size(); ++i) {
    if (PictureFixed(pic[i])) {
      e.cells[i] = pic[i];
    } else if (i < value.size()) {
      const uint8_t c = PictureAccepts(pic[i], static_cast<uint8_t>(value[i]));
      e.cells[i] = c != 0 ? static_cast<char>(c) : ' ';
    }
  }
}

std::string EntryScreen::ValueOf(const Edit& e) const {
  // Fixed characters do not count as input; otherwise an untouched 99-99 would return its dash and
  // pass as filled.
  bool typed = false;
  for (std::size_t i = 0; i < e.cells.size(); ++i) {
    if (!PictureFixed(e.field.picture[i]) && e.cells[i] != ' ') typed = true;
  }
  if (!typed) return {};
  std::string v = e.cells;
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// pos may lie just outside the picture, at -1 or at its length, which is how FirstOpen and
// LastOpen start; -1 comes back when no open place lies that way.
int EntryScreen::NextOpen(const Edit& e, int pos, int dir) const {
  const int n = static_cast<int>(e.field.picture.size());
  for (int p = pos + dir; p >= 0 && p < n; p += dir) {
    if (!PictureFixed(e.field.picture[static_cast<std::size_t>(p)])) return p;
  }
  return -1;
}

int EntryScreen::FirstOpen(const Edit& e) const { return std::max(NextOpen(e, -1, 1), 0); }

int EntryScreen::LastOpen(const Edit& e) const {
  const int n = static_cast<int>(e.field.picture.size());
  return std::max(NextOpen(e, n, -1), 0);
}

void EntryScreen::PaintField(const Edit& e, bool current) {
  std::string shown = e.cells;
  shown.resize(static_cast<std::size_t>(std::max<int>(e.field.width, static_cast<int>(shown.size()))), ' ');
  window_.Write(e.field.row, e.field.col, fieldAttr_, shown);
  if (current) window_.PlaceCursor(e.field.row, e.field.col + pos_);
}

// Deletes the open position pos: the open positions after it move left.
void EntryScreen::Delete(Edit& e, int pos) {
  // p is the gap and q the next open place: deleting the 2 of 12-34 moves the 3 over the dash,
  // then the 4 up, and leaves 13-4 with a blank at the end.
  int p = pos;
  for (int q = NextOpen(e, p, 1); q >= 0; p = q, q = NextOpen(e, q, 1)) {
    e.cells[static_cast<std::size_t>(p)] = e.cells[static_cast<std::size_t>(q)];
  }
  e.cells[static_cast<std::size_t>(p)] = ' ';
}

bool EntryScreen::Type(Edit& e, uint8_t ch) {
  const char pic = e.field.picture[static_cast<std::size_t>(pos_)];
  const uint8_t c = PictureAccepts(pic, ch);
  if (c == 0) return false;
  if (insert_) {  // the open positions from here move right, the last one drops
    std::vector<int> open;
    for (int p = pos_; p >= 0; p = NextOpen(e, p, 1)) open.push_back(p);
    // Runs from the end so that each character is moved before its place is overwritten: typing 9
    // at the start of 12-34 gives 91-23. One that the picture refuses at its new place turns into
    // a blank.
    for (std::size_t i = open.size() - 1; i > 0; --i) {
      const char moved = e.cells[static_cast<std::size_t>(open[i - 1])];
      const char target = e.field.picture[static_cast<std::size_t>(open[i])];
      e.cells[static_cast<std::size_t>(open[i])] =
          moved == ' ' || PictureAccepts(target, static_cast<uint8_t>(moved)) != 0 ? moved : ' ';
    }
  }
  e.cells[static_cast<std::size_t>(pos_)] = static_cast<char>(c);
  const int next = NextOpen(e, pos_, 1);
  if (next >= 0) pos_ = next;
  return true;
}

// The open position after the last character typed (the last one when the
// field is full).
int EntryScreen::EndPos(const Edit& e) const {
  int p = FirstOpen(e);
  for (int q = p; q >= 0; q = NextOpen(e, q, 1)) {
    if (e.cells[static_cast<std::size_t>(q)] == ' ') continue;
    const int next = NextOpen(e, q, 1);
    p = next >= 0 ? next : q;
  }
  return p;
}

// False with the field and position wanted when a required field is empty
// or a full one has a gap.
bool EntryScreen::CheckFields(std::size_t* failed, int* pos) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Edit& e = fields_[i];
    *failed = i;
    *pos = FirstOpen(e);
    if (ValueOf(e).empty()) {
      if (e.field.required) return false;
      // An optional field may stay empty even when full is set.
      continue;
    }
    if (!e.field.full) continue;
    for (int p = FirstOpen(e); p >= 0; p = NextOpen(e, p, 1)) {
      if (e.cells[static_cast<std::size_t>(p)] == ' ') {
        *pos = p;
        return false;
      }
    }
  }
  return true;
}

void EntryScreen::Flash(const char* text) {
  // The bottom row of the window is used for messages, so a field there would be overwritten; Run
  // clears it at the next key.
  window_.ClearRow(window_.Rows(), window_.Layout().textAttr);
  window_.Write(window_.Rows(), 2, messageAttr_, text);
  screen_.Tone(440, 50);
  flashing_ = true;
}

EntryScreen::Result EntryScreen::Run() {
  CursorKeeper cursor(screen_);
  if (fields_.empty()) return Result::kAborted;
  if (!window_.Open()) {
    FillRow(screen_, plat::kScreenRows, messageAttr_);
    WriteAt(screen_, plat::kScreenRows, 1, messageAttr_, kMsgInsufficientMemory);
    ReadKey(screen_);
    return Result::kNoMemory;
  }
  for (Edit& e : fields_) {
    Load(e);
    window_.Write(e.field.promptRow, e.field.promptCol, promptAttr_, e.field.prompt);
    PaintField(e, false);
  }
  current_ = 0;
  pos_ = FirstOpen(fields_[0]);
  auto go = [&](std::size_t field) {
    PaintField(fields_[current_], false);
    current_ = field;
    pos_ = FirstOpen(fields_[current_]);
  };
  for (;;) {
    Edit& e = fields_[current_];
    PaintField(e, true);
    const uint16_t k = ReadKey(screen_);
    if (flashing_) {
      window_.ClearRow(window_.Rows(), window_.Layout().textAttr);
      flashing_ = false;
    }
    const auto ascii = static_cast<uint8_t>(k & 0xFF);
    const int left = NextOpen(e, pos_, -1);
    const int right = NextOpen(e, pos_, 1);
    switch (k) {
      case plat::key::kEsc:
        window_.Close();
        return Result::kAborted;
      case plat::key::kCtrlEnter: {
        std::size_t failed = 0;
        int wanted = 0;
        if (!CheckFields(&failed, &wanted)) {
          go(failed);
          // Set after go, which puts pos_ on the first open place.
          pos_ = wanted;
          Flash(kMsgRequired);
          break;
        }
        for (Edit& f : fields_) *f.field.value = ValueOf(f);
        if (closeOnSave_) window_.Close();
        return Result::kSaved;
      }
      case plat::key::kEnter:
      case plat::key::kTab:
      case plat::key::kDown: go((current_ + 1) % fields_.size()); break;
      case plat::key::kUp:
      // Adding the count less one steps back without taking an unsigned value below zero: with 2
      // fields, 0 goes to (0 + 1) % 2 = 1.
      case kShiftTab: go((current_ + fields_.size() - 1) % fields_.size()); break;
      case plat::key::kLeft: if (left >= 0) pos_ = left; break;
      case plat::key::kRight: if (right >= 0) pos_ = right; break;
      case plat::key::kHome: pos_ = FirstOpen(e); break;
      case plat::key::kEnd: pos_ = EndPos(e); break;
      case plat::key::kIns: insert_ = !insert_; break;
      case plat::key::kDel: Delete(e, pos_); break;
      case plat::key::kBackspace:
        if (left >= 0) {
          // left has skipped any fixed cells: from the 3 of 12-34 this removes the 2.
          pos_ = left;
          Delete(e, pos_);
        }
        break;
      default:
        // Keys with a low byte under 0x20, such as those without a character, are ignored without
        // a message.
        if (ascii >= 0x20 && !Type(e, ascii)) Flash(kMsgIllegalChar);
        break;
    }
  }
}

}  // namespace winkit
