/*
 * Splits a file into lines over one buffer. Next walks it byte by byte and calls Fill when it is
 * used up; the position, skipLf_ and atEnd_ carry over between calls, so a line or a CR LF pair
 * may straddle two reads.
 */
#include "platform/dos_text.h"

namespace plat {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kCtrlZ = '\x1A';

}  // namespace

DosErr DosTextReader::Open(std::string_view name) {
  error_ = file_.Open(name, kModeReadShared);
  return error_;
}

bool DosTextReader::Fill() {
  if (atEnd_ || !file_.IsOpen()) return false;
  uint16_t got = 0;
  error_ = DosRead(file_.get(), buf_.data(), static_cast<uint16_t>(buf_.size()), &got);
  pos_ = 0;
  end_ = got;
  if (error_ != kDosOk || got == 0) atEnd_ = true;
  return end_ > 0;
}

bool DosTextReader::Next(std::string* line) {
  line->clear();
  bool any = false;  // a line has started (a byte or its ending seen)
  for (;;) {
    // A last line without an ending is still returned, but a line cut short by a read error gives
    // false.
    if (pos_ == end_ && !Fill()) return any && error_ == kDosOk;
    const char c = buf_[pos_];
    if (skipLf_) {
      skipLf_ = false;
      if (c == kLF) {
        ++pos_;
        continue;
      }
    }
    if (c == kCtrlZ) {
      atEnd_ = true;
      // Emptying the buffer sends the next call to Fill, which atEnd_ stops, so bytes after the
      // Ctrl-Z never come out.
      end_ = pos_;
      return any;
    }
    ++pos_;
    if (c == kCR || c == kLF) {
      skipLf_ = c == kCR;
      return true;
    }
    any = true;
    if (line->size() < maxLine_) line->push_back(c);
  }
}

DosErr DosReadTextLines(std::string_view name, std::size_t maxLine, std::size_t maxLines,
                        std::vector<std::string>* lines) {
  DosTextReader reader(maxLine);
  if (DosErr e = reader.Open(name)) return e;
  std::vector<std::string> got;
  std::string line;
  while (got.size() < maxLines && reader.Next(&line)) got.push_back(line);
  if (reader.error() != kDosOk) return reader.error();
  *lines = std::move(got);
  return kDosOk;
}

}  // namespace plat
