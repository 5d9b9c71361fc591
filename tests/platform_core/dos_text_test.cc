// The text reader: line endings, the field cut, a line far longer than the
// reader's buffer, and names that are not regular files (a FIFO, a link to
// /dev/zero), which the file services refuse at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_text.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

using Lines = std::vector<std::string>;

constexpr std::size_t kField = 8;

Lines Read(const std::string& path, std::size_t maxLines = std::string::npos) {
  Lines lines;
  EXPECT_EQ(DosReadTextLines(path, kField, maxLines, &lines), kDosOk);
  return lines;
}

TEST(DosTextReader, LinesAsADosTextFileHasThem) {
  struct Case {
    const char* what;
    std::string text;
    Lines want;
  };
  const std::string chunkEdge = std::string(DosTextReader::kChunk - 1, 'a') + "\r\nB";
  const Case cases[] = {
      {"CR LF", "ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      {"lone LF and lone CR", "A\nB\rC", {"A", "B", "C"}},
      {"empty lines kept", "\r\n\r\nX\r\n", {"", "", "X"}},
      {"Ctrl-Z ends the text", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}},
      {"empty file", "", {}},
      {"cut to the field, rest skipped", "0123456789ABC\r\nNEXT\r\n", {"01234567", "NEXT"}},
      {"CR LF split over two reads", chunkEdge, {"aaaaaaaa", "B"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(dir / "T.TXT", c.text);
    EXPECT_EQ(Read(dir / "T.TXT"), c.want);
  }
  WriteHostFile(dir / "T.TXT", "1\r\n2\r\n3\r\n");
  EXPECT_EQ(Read(dir / "T.TXT", 2), (Lines{"1", "2"}));
}

// One line many buffers long: only the field is kept and the reader's own
// memory stays its one buffer.
TEST(DosTextReader, AVeryLongLineCostsOneBuffer) {
  TempDir dir;
  WriteHostFile(dir / "LONG.BBS", std::string(5 * DosTextReader::kChunk + 17, 'x') + "\r\nNEXT");
  DosTextReader reader(kField);
  ASSERT_EQ(reader.Open(dir / "LONG.BBS"), kDosOk);
  std::string line;
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, std::string(kField, 'x'));
  EXPECT_LE(line.capacity(), 2 * kField + 16);  // never grown past the field
  EXPECT_EQ(reader.HeldBytes(), DosTextReader::kChunk);
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, "NEXT");
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_EQ(reader.error(), kDosOk);
}

// A FIFO with no writer and a link to /dev/zero: refused at once with
// error 5 by open and create, and the reason names what the file is.
TEST(DosTextReader, NamesThatAreNotRegularFilesAreRefused) {
  TempDir dir;
  const std::string fifo = dir / "CALLINFO.BBS";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir / "RBCFG.DAT";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  Lines lines{"untouched"};
  EXPECT_EQ(DosReadTextLines(fifo, kField, std::string::npos, &lines), kDosAccessDenied);
  EXPECT_EQ(DosReadTextLines(zero, kField, std::string::npos, &lines), kDosAccessDenied);
  EXPECT_EQ(lines, Lines{"untouched"});
  DosHandle h = kNoHandle;
  EXPECT_EQ(DosOpen(fifo, kModeCompatRW, &h), kDosAccessDenied);
  EXPECT_EQ(DosCreate(fifo, 0, &h), kDosAccessDenied);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(DosNotAFileReason(fifo), "not a regular file (a FIFO)");
  EXPECT_EQ(DosFailureText("reading", zero, kDosAccessDenied),
            "reading " + zero + ": not a regular file (a character device)");
  WriteHostFile(dir / "PLAIN.TXT", "x");
  EXPECT_EQ(DosNotAFileReason(dir / "PLAIN.TXT"), "");
  EXPECT_EQ(DosFailureText("reading", dir / "PLAIN.TXT", kDosAccessDenied),
            "reading " + (dir / "PLAIN.TXT"));
}

}  // namespace
}  // namespace rbtest
