// Reading a DOS text file line by line in bounded memory.
//
// Lines end with CR LF, a lone LF or a lone CR (files edited on other
// systems); a Ctrl-Z (1Ah) ends the file, as it ends a DOS text file; a last
// line without an ending still counts.  A line is kept only as far as the
// caller's field can hold (maxLine characters) and the rest of it is read
// past, as DOS's fixed-length string reads do, so a file of one endless line
// costs one buffer, never the line.  The file is read through the file
// services, so only a regular file is read (dos_file.h).
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"

namespace plat {

class DosTextReader {
 public:
  static constexpr std::size_t kChunk = 4096;  // bytes read per DosRead

  explicit DosTextReader(std::size_t maxLine) : maxLine_(maxLine) {}
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // Opens the file read-only, deny none.  The DOS error, 0 when open.
  DosErr Open(std::string_view name);
  // The next line into *line (replacing it); false at the end of the text or
  // on a read error (then error() is not 0).
  bool Next(std::string* line);
  DosErr error() const { return error_; }
  // Bytes the reader itself holds: its one buffer, whatever the lines.
  std::size_t HeldBytes() const { return sizeof buf_; }

 private:
  bool Fill();

  std::size_t maxLine_;
  DosFile file_;
  DosErr error_ = kDosOk;
  std::array<char, kChunk> buf_{};
  std::size_t pos_ = 0, end_ = 0;
  bool atEnd_ = false;
  bool skipLf_ = false;  // the last line ended with CR: a LF next belongs to it
};

// The first maxLines lines of a text file (all when maxLines is npos), each
// cut to maxLine characters.  The DOS error, 0 on success; *lines is filled
// only on success.
DosErr DosReadTextLines(std::string_view name, std::size_t maxLine, std::size_t maxLines,
                        std::vector<std::string>* lines);

}  // namespace plat
