// isamtool on a set made by the engine, on a damaged one, and on none.
#include <sys/wait.h>

#include <cstdio>

#include "isam_fixture.h"

namespace isamtest {
namespace {

struct ToolRun {
  int code;
  std::string out;
};

ToolRun Tool(const std::string& args) {
  const std::string cmd = std::string(RB_BINARY_DIR) + "/tools/isamtool/isamtool " + args;
  FILE* p = popen(cmd.c_str(), "r");
  ToolRun r{-1, {}};
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class IsamToolTest : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    isam::FileSet fs = Create(RbdataKeys(), 2);
    std::vector<uint8_t> rec(61, 0);
    for (int i = 1; i <= 3; ++i) {
      rec[4] = static_cast<uint8_t>(0xA0 + i);
      isam::RecNo n = 0;
      isam::InsertRecord(fs, n, rec.data());
      isam::InsertKey(fs, 1, n, isam::PackKey6("913-555-123" + std::to_string(4 - i), 12));
      isam::InsertKey(fs, 2, n, std::string(1, static_cast<char>('a' + i)));
    }
    isam::RemoveKey(fs, 1, 2, isam::PackKey6("913-555-1232", 12));
    isam::RemoveKey(fs, 2, 2, "c");
    isam::RemoveRecord(fs, 2);
    isam::CloseFileSet(fs);
    ASSERT_TRUE(isam::EngineOK);
  }
};

TEST_F(IsamToolTest, ReportsASoundSet) {
  const std::vector<uint8_t> before = ReadFile(File("RBDATA.IX"));
  ToolRun r = Tool("check '" + Name() + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ok\n");
  r = Tool("keys '" + Name() + "' 2");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 62\n3 64\n");
  r = Tool("records '" + Name() + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 00000000a1" + std::string(112, '0') + "\n3 00000000a3" +
                       std::string(112, '0') + "\n");
  r = Tool("keys '" + Name() + "' 1");
  EXPECT_EQ(r.out.substr(0, 2), "3 ");  // the smaller phone number first
  r = Tool("info '" + Name() + "'");
  EXPECT_NE(r.out.find("record length  61"), std::string::npos);
  EXPECT_NE(r.out.find("key 2: length 30, duplicates"), std::string::npos);
  EXPECT_EQ(ReadFile(File("RBDATA.IX")), before);  // never writes
}

// A message-base-like set of 64-byte sections: a record of 100 bytes is
// shown whole (both sections), its continuation section not on its own.
TEST_F(IsamToolTest, VarRecordsShowsAVariableLengthRecordWhole) {
  const std::string name = Name("MSG");
  isam::KeySpecs keys{};
  keys[0] = {2, 0};
  isam::FileSet fs = nullptr;
  isam::CreateFileSet(fs, name, 64, 1, keys);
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
  isam::InsertRecord(fs, c, cont.data());
  std::copy(data.begin(), data.begin() + 58, first.begin());
  first[58] = 58;
  first[60] = static_cast<uint8_t>(c);
  isam::InsertRecord(fs, n, first.data());
  ASSERT_TRUE(isam::EngineOK) << isam::EngineError;
  isam::CloseFileSet(fs);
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

TEST_F(IsamToolTest, ReportsDamageAndMissingSets) {
  std::vector<uint8_t> d = ReadFile(File("RBDATA.DAT"));
  d[20] = 1;       // left modified
  d[4] = 2;        // free count 2, the chain holds 1
  WriteFile(File("RBDATA.DAT"), d);
  ToolRun r = Tool("check '" + Name() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("modified mark"), std::string::npos);
  EXPECT_NE(r.out.find("free chain holds 1 records, free count says 2"), std::string::npos);
  EXPECT_EQ(ReadFile(File("RBDATA.DAT")), d);
  r = Tool("check '" + Name("NOSUCH") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("9903"), std::string::npos);
  EXPECT_EQ(Tool("frobnicate x").code, 3);
}

}  // namespace
}  // namespace isamtest
