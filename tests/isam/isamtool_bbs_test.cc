// isamtool check on the BBS's user files: besides the integrity check, the
// keys that the records give (the name keys, USERFILE's level key,
// ALLUSERS' expiration key) are compared with the records, so a record
// whose field changed without its key moving is reported.
#include <algorithm>
#include <fstream>

#include "isam_fixture.h"
#include "platform/le_bytes.h"
#include "tests/support/child_process.h"
#include "tools/bbsfixture/bbs_fixture.h"

namespace rbtest {
namespace {

rbtest::CommandRun Check(const std::string& set) {
  return rbtest::RunCommand(std::string(RB_BINARY_DIR) + "/tools/isamtool/isamtool check '" +
                            set + "' 2>&1");
}

// Overwrites bytes of record n of the data file in place, as a program that
// changed a field and not its key would.
void Poke(const std::string& dat, int32_t length, int n, std::size_t at,
          const std::vector<uint8_t>& bytes) {
  std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(n) * length + static_cast<std::streamoff>(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Word(uint16_t v) {
  std::vector<uint8_t> b(2);
  plat::le::PutU16(b.data(), v);
  return b;
}
// A name field: the length byte and the characters.
std::vector<uint8_t> NameField(const std::string& name) {
  std::vector<uint8_t> b(name.size() + 1);
  b[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), b.begin() + 1);
  return b;
}

using IsamToolOnUserFiles = IsamTest;

TEST_F(IsamToolOnUserFiles, CheckComparesTheKeysWithTheRecords) {
  const std::vector<bbsfixture::User> users = {
      {"JIM SYSOP", 100, "316-555-0001", 40000, 0, 0},
      {"JOHN SMITH", 10, "316-555-0002", 40100, 0, 0},
      {"MARY ANN JONES", 10, "316-555-0003", 40200, 0, 0}};
  const struct Case {
    const char* board;
    const char* file;
    int32_t length;
    std::size_t at;  // the field changed in record 2
    std::vector<uint8_t> bytes;
    std::vector<std::string> keys;  // the keys reported out of step
  } cases[] = {
      {"WC3X", "ALLUSERS", bbsfixture::kWc3RecordLength, bbsfixture::kWc3ExpireAt, Word(41000),
       {"key 3: "}},
      {"WC3X", "ALLUSERS", bbsfixture::kWc3RecordLength, bbsfixture::kNameAt,
       NameField("JOHN SMYTHE"), {"key 1: "}},
      {"WC2X", "USERFILE", bbsfixture::kWc2RecordLength, bbsfixture::kWc2LevelAt, Word(20),
       {"key 2: "}},
      {"WC2X", "USERFILE", bbsfixture::kWc2RecordLength, bbsfixture::kNameAt,
       NameField("JOHN SMYTHE"), {"key 1: ", "key 2: "}},
      {"PROBOARD", "PROUSERS", bbsfixture::kPbRecordLength, bbsfixture::kNameAt,
       NameField("JOHN SMYTHE"), {"key 1: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.at));
    const std::string dir = (dir_ / c.board).string();
    std::filesystem::create_directories(dir);
    ASSERT_EQ(bbsfixture::LayDownBoard(c.board, dir, users), "");
    const std::string set = dir + "/" + c.file;
    rbtest::CommandRun run = Check(set);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "ok\n");
    Poke(set + ".DAT", c.length, 2, c.at, c.bytes);
    run = Check(set);
    EXPECT_EQ(run.code, 1) << run.out;
    for (const std::string& k : c.keys) {
      EXPECT_NE(run.out.find(k + "entry "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("names record 2, whose key is "), std::string::npos) << run.out;
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace rbtest
