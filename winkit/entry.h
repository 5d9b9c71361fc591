// An entry screen: a framed window of string fields, each with a prompt and
// a picture, edited in place in the caller's strings.
//
// Pictures, one character per position of the field:
//   '9'  a digit
//   '!'  any character, forced to upper case
//   'X'  any character as typed
//   anything else: a fixed character shown in place (the hyphens of
//   "999-999-9999"); the cursor skips it and it is part of the value.
// A field's value is its positions read left to right with trailing blanks
// cut; a value with nothing typed in its open positions is empty.
//
// Keys: characters type over the cursor position (Ins switches to insert),
// Left/Right/Home/End move, Backspace and Del delete, Enter, Tab and Down go
// to the next field, Up and Shift-Tab to the one before; Ctrl-Enter saves
// (after the required fields were checked, and the full ones found empty or
// filled in every open position), Esc aborts.  Wrong input shows
// kMsgIllegalChar or kMsgRequired (the cursor on the position wanted) on the
// window's last row until the next key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "winkit/window.h"

namespace winkit {

inline constexpr const char* kMsgIllegalChar = "Illegal character entered";
inline constexpr const char* kMsgRequired = "Field is required";

struct EntryField {
  std::string prompt;
  int promptRow = 1, promptCol = 1;  // interior positions
  int row = 1, col = 1;
  int width = 0;                     // cells shown (at least the picture)
  std::string picture;
  std::string* value = nullptr;      // edited in place when saved
  bool required = false;
  bool full = false;  // a value, once begun, fills every open position
};

class EntryScreen {
 public:
  enum class Result { kSaved, kAborted, kNoMemory };

  EntryScreen(plat::Screen& screen, WindowLayout layout);
  void AddField(EntryField field);
  void SetAttrs(uint8_t prompt, uint8_t field, uint8_t message);
  // Opens the window, edits until Ctrl-Enter or Esc, closes.  The values
  // change only on kSaved.  kNoMemory: the window could not be opened
  // (kMsgInsufficientMemory was shown and a key read).
  Result Run();
  // After a save the window stays up (for the caller's answer to it) until
  // Close or the screen's end.
  void StayOpenAfterSave() { closeOnSave_ = false; }
  void Close() { window_.Close(); }
  // Shows a message on the last interior row until the next key (while
  // Run is editing).
  void Flash(const char* text);

 private:
  struct Edit {
    EntryField field;
    std::string cells;  // one per picture position
  };
  void Load(Edit& e);
  std::string ValueOf(const Edit& e) const;
  void PaintField(const Edit& e, bool current);
  bool Type(Edit& e, uint8_t ch);
  void Delete(Edit& e, int pos);
  int NextOpen(const Edit& e, int pos, int dir) const;
  int FirstOpen(const Edit& e) const;
  int LastOpen(const Edit& e) const;
  int EndPos(const Edit& e) const;
  bool CheckFields(std::size_t* failed, int* pos) const;

  plat::Screen& screen_;
  Window window_;
  std::vector<Edit> fields_;
  std::size_t current_ = 0;
  int pos_ = 0;
  bool insert_ = false;
  bool flashing_ = false;
  bool closeOnSave_ = true;
  uint8_t promptAttr_ = 0x07, fieldAttr_ = 0x70, messageAttr_ = 0x4F;
};

// The character a picture position takes for a typed one, or 0 when it is
// not allowed there.  Fixed positions take nothing.
uint8_t PictureAccepts(char picture, uint8_t ch);
bool PictureFixed(char picture);

}  // namespace winkit
