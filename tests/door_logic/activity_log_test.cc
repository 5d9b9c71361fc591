// WriteLog: the file name built from the log context, create then append,
// CR LF line ends, the line limit, and the run-time stop on an I/O error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/bbs/activity_log.h"
#include "tests/config/temp_dir.h"

namespace {

class ActivityLog : public rbtest::TempDirTest {
 protected:
  void Log(std::string datpath, int32_t node, std::string_view line) {
    log_ = {std::move(datpath), node};
    door::WriteLog(log_, line);
  }
  door::LogContext log_;
};

TEST_F(ActivityLog, NameFollowsTheContextAtEachLine) {
  struct Case {
    const char* datpath;
    int32_t node;
    const char* file;  // host file that must receive the line
  };
  std::filesystem::create_directory("logs");
  const Case cases[] = {
      {"", 0, "RBLOG.0"},                // before the configuration is read
      {"LOGS\\", 1, "logs/RBLOG.1"},     // DOS separators, existing name in any case
      {"logs/", 2, "logs/RBLOG.2"},
      {"LOGS", 1, "LOGSRBLO.1"},         // joined without a backslash, cut to 8.3
      {"LOGS\\", 1000, "logs/RBLOG.100"},// DOS keeps three digits of the extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Log(c.datpath, c.node, std::string("line for ") + c.file);  // names the host file
    EXPECT_EQ(ReadFile(c.file), std::string("line for ") + c.file + "\r\n");
  }
  EXPECT_EQ(door::LogFileName("C:\\DATA", 1), "C:\\DATARBLOG.1");
}

TEST_F(ActivityLog, FirstLineCreatesLaterLinesAppend) {
  Log("", 7, std::string(72, '*'));
  Log("", 7, "     JOHN DOE entered RB with Phone Number = 316-555-1234");
  Log("", 7, "");
  EXPECT_EQ(ReadFile("RBLOG.7"), std::string(72, '*') +
                                     "\r\n     JOHN DOE entered RB with Phone Number = "
                                     "316-555-1234\r\n\r\n");
}

TEST_F(ActivityLog, LongLinesAreCutTo255) {
  Log("", 3, std::string(300, 'x'));
  EXPECT_EQ(ReadFile("RBLOG.3"), std::string(255, 'x') + "\r\n");
}

// What comes from outside (a drop file's name, a packed key) never ends a
// line early or carries a terminal sequence into the log: every control
// character is written as \x and two hex digits; code page 437 letters and
// everything else stay as they are.
TEST_F(ActivityLog, ControlCharactersAreWrittenEscaped) {
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      {"title and clear-screen sequences",
       "     \x1B]0;owned\x07\x1B[2JBOB entered RB",
       "     \\x1B]0;owned\\x07\\x1B[2JBOB entered RB"},
      {"line and text ends", "a\rb\nc\x1A", "a\\x0Db\\x0Ac\\x1A"},
      {"NUL and DEL", std::string("x\0y\x7F", 4), "x\\x00y\\x7F"},
      {"code page 437 and backslashes kept", "M\x81LLER C:\\DATA\\", "M\x81LLER C:\\DATA\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("RBLOG.4");
    Log("", 4, c.line);
    EXPECT_EQ(ReadFile("RBLOG.4"), c.written + "\r\n");
  }
}

TEST_F(ActivityLog, TheCutAt255NeverSplitsAnEscape) {
  Log("", 5, std::string(253, 'x') + "\x1B[2J");
  EXPECT_EQ(ReadFile("RBLOG.5"), std::string(253, 'x') + "\r\n");
  EXPECT_EQ(door::LogLineBytes(std::string(250, 'y') + "\x1B\x1B", 255),
            std::string(250, 'y') + "\\x1B");
}

TEST_F(ActivityLog, IoErrorIsARunTimeStop) {
  // DATPATH names a directory that does not exist: DOS error 3.
  EXPECT_EXIT(Log("NOSUCH\\", 1, "     Users level to high, exiting"),
              ::testing::ExitedWithCode(3), "Runtime error 3");
}

}  // namespace
