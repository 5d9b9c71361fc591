// isamtool on a set made by the engine, on a damaged one, and on none.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "isam_fixture.h"
#include "tests/support/child_process.h"

namespace rbtest {
namespace {

struct ToolRun {
  int code;
  std::string out;
};

// Error output is merged into the captured text, so tests can look for messages there. The
// arguments go through a shell, which is why callers put paths in single quotes.
ToolRun Tool(const std::string& args) {
  const std::string cmd = std::string(RB_BINARY_DIR) + "/tools/isamtool/isamtool " + args + " 2>&1";
  const rbtest::CommandRun run = rbtest::RunCommand(cmd);
  return ToolRun{run.code, run.out};
}

// The cast to an unsigned byte keeps values above 7F at two digits; b has room for those two and
// the terminator.
std::string Hex(const void* data, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
    out += b;
  }
  return out;
}

// RBDATA records 1..3 (phone at 8, one-word name at 21, as RBDATA lays
// them out) with both keys; record 2 removed again.
class IsamToolTest : public IsamTest {
 protected:
  static std::string Phone(int i) { return "913-555-123" + std::to_string(4 - i); }
  static std::string NameOf(int i) { return std::string(1, static_cast<char>('A' + i)); }
  static std::string PhoneKey(int i) { return isam::PackKey6(Phone(i), 12); }
  static std::string NameKey(int i) { return isam::PackKey6(NameOf(i), 30); }
  static std::vector<uint8_t> Record(int i) {
    std::vector<uint8_t> rec(61, 0);
    rec[8] = 12;
    std::memcpy(&rec[9], Phone(i).data(), 12);
    rec[21] = 1;
    rec[22] = static_cast<uint8_t>(NameOf(i)[0]);
    return rec;
  }
  void SetUp() override {
    IsamTest::SetUp();
    isam::FileSet fs = Create(RbdataKeys(), 2);
    for (int i = 1; i <= 3; ++i) {
      isam::RecNo n = 0;
      (void)isam::InsertRecord(fs, n, Record(i).data());
      (void)isam::InsertKey(fs, 1, n, PhoneKey(i));
      (void)isam::InsertKey(fs, 2, n, NameKey(i));
    }
    (void)isam::RemoveKey(fs, 1, 2, PhoneKey(2));
    (void)isam::RemoveKey(fs, 2, 2, NameKey(2));
    (void)isam::RemoveRecord(fs, 2);
    ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));
    soundDat_ = ReadFile(File("RBDATA.DAT"));
    soundIx_ = ReadFile(File("RBDATA.IX"));
  }
  // The set as SetUp made it, for a case that changes it.
  void RestoreSoundSet() {
    WriteFile(File("RBDATA.DAT"), soundDat_);
    WriteFile(File("RBDATA.IX"), soundIx_);
  }
  std::vector<uint8_t> soundDat_, soundIx_;
};

TEST_F(IsamToolTest, ReportsASoundSet) {
  const std::vector<uint8_t> before = ReadFile(File("RBDATA.IX"));
  ToolRun r = Tool("check '" + Name() + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ok\n");
  r = Tool("keys '" + Name() + "' 2");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 " + Hex(NameKey(1).data(), 30) + "\n3 " + Hex(NameKey(3).data(), 30) + "\n");
  r = Tool("records --hex '" + Name() + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 " + Hex(Record(1).data(), 61) + "\n3 " + Hex(Record(3).data(), 61) + "\n");
  r = Tool("keys '" + Name() + "' 1");
  EXPECT_EQ(r.out.substr(0, 2), "3 ");  // the smaller phone number first
  r = Tool("info '" + Name() + "'");
  EXPECT_NE(r.out.find("record length  61"), std::string::npos);
  EXPECT_NE(r.out.find("key 2: length 30, duplicates"), std::string::npos);
  EXPECT_EQ(ReadFile(File("RBDATA.IX")), before);  // never writes
}

// Keys that do not match the records of an RBDATA set: each case changes
// the sound set through the engine (the tree stays well formed) and names
// the line check must print.
TEST_F(IsamToolTest, NamesKeysThatDoNotMatchTheRecords) {
  struct Case {
    const char* what;
    std::function<isam::Status(isam::FileSet)> change;  // the status of its last step
    std::string line;
  };
  const std::vector<Case> cases = {
      {"record without its key 2",
       [](isam::FileSet fs) { return isam::RemoveKey(fs, 2, 3, NameKey(3)); },
       "key 2: record 3 has no entry (its key is " + Hex(NameKey(3).data(), 30) + ")"},
      {"a second entry for a record",
       [](isam::FileSet fs) { return isam::InsertKey(fs, 2, 1, NameKey(2)); },
       "key 2: entry " + Hex(NameKey(2).data(), 30) +
           " names record 1, which has another entry in this key"},
      {"an entry with another key",
       [](isam::FileSet fs) {
         (void)isam::RemoveKey(fs, 1, 1, PhoneKey(1));
         return isam::InsertKey(fs, 1, 1, PhoneKey(2));
       },
       "key 1: entry " + Hex(PhoneKey(2).data(), 12) + " names record 1, whose key is " +
           Hex(PhoneKey(1).data(), 12)},
      {"an active record added without keys",
       [](isam::FileSet fs) {
         isam::RecNo n = 0;
         return isam::InsertRecord(fs, n, Record(2).data());
       },
       "key 1: record 2 has no entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreSoundSet();
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name())));
    ASSERT_TRUE(Ok(c.change(fs)));
    (void)isam::CloseFileSet(fs);
    const ToolRun r = Tool("check '" + Name() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// A message-base-like set of 64-byte sections: a record of 100 bytes is
// shown whole (both sections), its continuation section not on its own.
TEST_F(IsamToolTest, VarRecordsShowsAVariableLengthRecordWhole) {
  const std::string name = Name("MSG");
  isam::KeySpecs keys{};
  keys[0] = {2, 0};
  isam::FileSet fs = nullptr;
  (void)isam::CreateFileSet(fs, name, 64, 1, keys);
  std::vector<uint8_t> data(100, 0);
  const std::string text = "RINGBACK\rJohn Smith Was Verified\r\x1A";
  for (std::size_t i = 0; i < text.size(); ++i) data[50 + i] = static_cast<uint8_t>(text[i]);
  // The sections as the BBS lays them: the continuation (mark 1, 42 bytes),
  // then the first section (58 bytes, linked to it).
  std::vector<uint8_t> cont(64, 0), first(64, 0);
  cont[0] = 1;
  std::copy(data.begin() + 58, data.end(), cont.begin() + 1);
  cont[58] = 42;
  isam::RecNo c = 0, n = 0;
  (void)isam::InsertRecord(fs, c, cont.data());
  std::copy(data.begin(), data.begin() + 58, first.begin());
  first[58] = 58;
  first[60] = static_cast<uint8_t>(c);
  ASSERT_TRUE(Ok(isam::InsertRecord(fs, n, first.data())));
  (void)isam::CloseFileSet(fs);
  const ToolRun r = Tool("varrecords '" + name + "'");
  EXPECT_EQ(r.code, 0);
  std::string hex;
  for (uint8_t b : data) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  std::string shown;
  for (uint8_t b : data) shown.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
  EXPECT_EQ(r.out, std::to_string(n) + " " + hex + "\n  " + shown + "\n");
  EXPECT_NE(shown.find("RINGBACK.John Smith Was Verified.."), std::string::npos);
}

// RBDATA's records as a sysop reads the register: number, name, count and
// the date verified; a record never verified (an editor's, date 0) shows "-".
TEST_F(IsamToolTest, RecordsOfTheRegisterAreText) {
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name())));
  std::vector<uint8_t> rec = Record(1);
  rec[21] = 13;
  std::memcpy(&rec[22], "JOHN Q PUBLIC", 13);
  rec[57] = 3;                      // count 3
  const uint16_t day = 154317 & 0xFFFF;  // 2022-07-04, counted from 1 January 1600
  rec[59] = static_cast<uint8_t>(day);
  rec[60] = static_cast<uint8_t>(day >> 8);
  (void)isam::WriteRecord(fs, 1, rec.data());
  ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));
  const ToolRun r = Tool("records '" + Name() + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "1  913-555-1233  JOHN Q PUBLIC                        count 3  verified 2022-07-04\n"
            "3  913-555-1231  D                                    count 0  verified -\n");
}

// A set whose headers the open refuses is damaged, not missing: each wrong
// value in words, exit code 1; records and the others say it on stderr.
TEST_F(IsamToolTest, DamagedHeadersAreNamedAsDamage) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t at;
    int32_t value;
    std::string line;
  };
  const std::size_t key2Header = 62 * (12 + 9) + 6;  // after key 1's page size in row 0
  const std::vector<Case> cases = {
      {"root beyond the pages", "RBDATA.IX", 16, 57, "key 1: root page 57 beyond the 1 pages allocated"},
      {"a page size of no key length", "RBDATA.IX", 12, 1000,
       "key 1: page size 1000 fits no key length"},
      {"pages beyond the file", "RBDATA.IX", key2Header + 8, 40,
       "key 2: 40 pages allocated, the index file holds 1"},
      {"a record length below 21", "RBDATA.DAT", 12, 7, "data: record length 7 below 21"},
      {"more records than the file", "RBDATA.DAT", 8, 99,
       "data: the header counts 99 records, the file holds 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreSoundSet();
    std::vector<uint8_t> bytes = ReadFile(File(c.file));
    for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    WriteFile(File(c.file), bytes);
    ToolRun r = Tool("check '" + Name() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    r = Tool("records '" + Name() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("isamtool: " + Name() + ": damaged: " + c.line), std::string::npos)
        << r.out;
  }
}

// The exit codes tell the outcomes apart: 1 for problems found, 2 for an unknown command, 3 for a
// set that can't be opened.
TEST_F(IsamToolTest, ReportsDamageAndMissingSets) {
  std::vector<uint8_t> d = ReadFile(File("RBDATA.DAT"));
  d[20] = 1;       // left modified
  d[4] = 2;        // free count 2, the chain holds 1
  WriteFile(File("RBDATA.DAT"), d);
  ToolRun r = Tool("check '" + Name() + "'");
  EXPECT_EQ(r.code, 1);
  // Both problems must be listed, so the mark does not end the check early.
  EXPECT_NE(r.out.find("modified mark"), std::string::npos);
  EXPECT_NE(r.out.find("free chain holds 1 records, free count says 2"), std::string::npos);
  // The check only reports: the mark and the wrong count are still in the file.
  EXPECT_EQ(ReadFile(File("RBDATA.DAT")), d);
  r = Tool("check '" + Name("NOSUCH") + "'");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("isamtool: " + Name("NOSUCH") + ": cannot open (engine error 9903)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Tool("frobnicate x").code, 2);
}

}  // namespace
}  // namespace rbtest
