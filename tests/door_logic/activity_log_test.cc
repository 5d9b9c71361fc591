// WRITELOG: the file name built from the log context, create then append,
// CR LF line ends, the line limit, and the run-time stop on an I/O error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/bbs/activity_log.h"
#include "tests/config/temp_dir.h"

namespace {

class ActivityLog : public cfgtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    door::TheLogContext() = {};
  }
  void TearDown() override {
    door::TheLogContext() = {};
    TempDirTest::TearDown();
  }
  static void Log(std::string datpath, int32_t node, std::string_view line) {
    door::TheLogContext() = {std::move(datpath), node};
    door::WRITELOG(line);
  }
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

TEST_F(ActivityLog, IoErrorIsARunTimeStop) {
  // DATPATH names a directory that does not exist: DOS error 3.
  EXPECT_EXIT(Log("NOSUCH\\", 1, "     Users level to high, exiting"),
              ::testing::ExitedWithCode(3), "Runtime error 3");
}

}  // namespace
