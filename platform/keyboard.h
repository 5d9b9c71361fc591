// Decoding of keyboard input into BIOS key codes (scan code << 8 | ASCII,
// screen.h's plat::key).  The screen backends read host input and feed it
// here; the tables follow a US PC keyboard.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace plat {

// The BIOS code of one byte as typed: printable characters with the scan
// code of their key, Ctrl+letter with the letter's key (ASCII 1..26), and
// the keys that have their own: CR = Enter 1C0Dh, LF = Ctrl-Enter 1C0Ah,
// BS and DEL = Backspace 0E08h, TAB 0F09h, ESC 011Bh.  Bytes 80h..FFh (CP437
// characters entered as such) have scan code 0.
uint16_t KeyFromByte(uint8_t b);

// The BIOS code of a terminal escape sequence, given without its ESC
// ("[A", "OP", "[5~", "[13;5u"): cursor keys, Home, End, PgUp, PgDn, Ins,
// Del, F1..F12, Shift-Tab and Ctrl-Enter in the xterm, VT220 and Linux
// console forms.  0 when the sequence is not one of these.
uint16_t KeyFromEscape(std::string_view seq);

// The BIOS code of an ncurses key (KEY_UP, KEY_F(1), ...); 0 when the key
// has none.
uint16_t KeyFromCurses(int cursesKey);

// Turns a stream of input bytes into keys.
//   - ESC followed by '[' or 'O' starts an escape sequence (KeyFromEscape);
//     a complete sequence that is no known key is dropped, and so is one
//     longer than any key's, up to its final byte.
//   - ESC followed by a letter or digit is ALT+that key (terminals send ALT
//     that way); ESC followed by anything else is Esc, and the byte after it
//     is decoded on its own.
//   - With lfIsEnter (plain streams of text), CR, LF and CR LF are each one
//     Enter; otherwise (terminals) CR is Enter and LF is Ctrl-Enter.
//   - UTF-8 sequences are taken as the character they encode when CP437 has
//     it (scan code 0), else dropped; bytes that are not UTF-8 are CP437.
// Input that may be incomplete (an ESC, part of a sequence) is held until
// more bytes come or Finish() says none will for now.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool lfIsEnter) : lfIsEnter_(lfIsEnter) {}

  void Feed(std::string_view bytes);
  void Push(uint16_t code);  // a key decoded elsewhere, after what is held
  void Finish();             // no more bytes for now: decode what is held

  bool Empty() const { return keys_.empty(); }
  std::size_t Size() const { return keys_.size(); }
  uint16_t Pop();  // the oldest key; 0 when none
  void Clear() { keys_.clear(); }

 private:
  void FeedByte(uint8_t b);
  void Emit(uint16_t code);
  void FlushHeld();  // held bytes as they stand
  bool EscapeDone(uint8_t b) const;

  bool lfIsEnter_;
  bool lastWasCr_ = false;
  bool skipping_ = false;  // inside an overlong sequence, up to its final byte
  std::string held_;  // ESC and what followed, or a partial UTF-8 character
  std::deque<uint16_t> keys_;
};

}  // namespace plat
