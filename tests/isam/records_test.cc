// Record operations, the free chain, opening and closing, error numbers.
#include "isam_fixture.h"

namespace rbtest {
namespace {

class RecordsTest : public IsamTest {
 protected:
  // Stores a record built from tag and returns the number the engine gave it. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  isam::RecNo Insert(isam::FileSet fs, uint32_t tag) {
    std::vector<uint8_t> r = Record(LengthOf(fs), tag);
    isam::RecNo n = 0;
    EXPECT_TRUE(Ok(isam::InsertRecord(fs, n, r.data())));
    return n;
  }
};

// Freed slots behave as a stack. After 3 and then 7 are removed, 8 - 2 = 6 records are active; the
// next inserts take 7, then 3, and only with the chain empty does the file grow to record 9.
TEST_F(RecordsTest, FreeChainReusesRecordsLastRemovedFirst) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(Insert(fs, i), static_cast<isam::RecNo>(i));
  (void)isam::RemoveRecord(fs, 5);
  EXPECT_EQ(Insert(fs, 50), 5);
  (void)isam::RemoveRecord(fs, 3);
  (void)isam::RemoveRecord(fs, 7);
  EXPECT_EQ(ActiveOf(fs), 6);
  EXPECT_EQ(Insert(fs, 70), 7);
  EXPECT_EQ(Insert(fs, 30), 3);
  EXPECT_EQ(Insert(fs, 9), 9);
  std::vector<uint8_t> got(61);
  (void)isam::ReadRecord(fs, 3, got.data());
  // The reused slot must hold the new contents (tag 30), with nothing left of the record removed
  // from it.
  EXPECT_EQ(got, Record(61, 30));
  ExpectSound(fs);
  (void)isam::CloseFileSet(fs);
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name())));
  EXPECT_EQ(ActiveOf(fs), 9);
  ExpectSound(fs);
}

// Record n starts at byte n * 61, and slot 0 is the header. Removing 1 and then 2 gives the chain
// header -> 2 -> 1 -> end, which is read from the raw file after the close.
TEST_F(RecordsTest, RemovedRecordHoldsTheChainLinkInItsStatusWord) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  Insert(fs, 1);
  Insert(fs, 2);
  (void)isam::RemoveRecord(fs, 1);
  (void)isam::RemoveRecord(fs, 2);
  (void)isam::CloseFileSet(fs);
  const std::vector<uint8_t> d = ReadFile(File("RBDATA.DAT"));
  // Two records plus the header slot: removal does not shorten the file.
  ASSERT_EQ(d.size(), 3u * 61);
  EXPECT_EQ(d[0], 2);                       // first free
  EXPECT_EQ(d[4], 2);                       // free count
  EXPECT_EQ(d[2 * 61], 1);                  // record 2 -> record 1
  // Only the low byte of the link is compared; -1 has 0xFF in every byte.
  EXPECT_EQ(d[61], 0xFF);                   // record 1 -> end (-1)
  EXPECT_EQ(d[61 + 5], Record(61, 1)[5]);   // the rest keeps its contents
}

// The shortest record accepted is 21 bytes: 20 is refused with 10020. A set without keys has no
// index file, so creating one must also delete a leftover .IX of the same name.
TEST_F(RecordsTest, RecordLengthBoundAndKeylessSets) {
  isam::FileSet fs = nullptr;
  EXPECT_EQ(isam::CreateFileSet(fs, Name("SHORT"), 20, 0, isam::KeySpecs{}).Error(), 10020);
  WriteFile(File("PLAIN.IX"), {1, 2, 3});
  ASSERT_TRUE(Ok(isam::CreateFileSet(fs, Name("PLAIN"), 21, 0, isam::KeySpecs{})));
  EXPECT_FALSE(std::filesystem::exists(File("PLAIN.IX")));
  (void)isam::CloseFileSet(fs);
  const std::vector<uint8_t> d = ReadFile(File("PLAIN.DAT"));
  // An empty set is just its header, which takes one record length. Byte 12 holds that length and
  // byte 16 the number of keys.
  ASSERT_EQ(d.size(), 21u);
  EXPECT_EQ(d[12], 21);
  EXPECT_EQ(d[16], 0);
  EXPECT_TRUE(Ok(isam::OpenFileSet(fs, Name("PLAIN"))));
}

struct ErrorCase {
  const char* what;
  uint16_t error;
  int errorClass;
};

TEST_F(RecordsTest, ErrorNumbersOfTheRecordOperations) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  std::vector<uint8_t> buf(61);
  std::vector<ErrorCase> got;
  // Collects error and class of each call in order, so the whole list can be compared with the
  // table below.
  auto note = [&](const char* what, isam::Status s) {
    got.push_back({what, s.Error(), static_cast<int>(s.Class())});
  };
  note("read past end", isam::ReadRecord(fs, 1, buf.data()));
  note("write record 0", isam::WriteRecord(fs, 0, buf.data()));
  note("remove record 0", isam::RemoveRecord(fs, 0));
  // A copy of the open handle, so the refused open is tried on this variable and fs stays usable
  // for the later calls.
  isam::FileSet other = fs;
  note("open into a variable holding an open set", isam::OpenFileSet(other, Name()));
  isam::FileSet missing = nullptr;
  note("open a missing set", isam::OpenFileSet(missing, Name("NOSUCH")));
  isam::FileSet bad = nullptr;
  note("key count 101", isam::CreateFileSet(bad, Name("K"), 61, 101, RbdataKeys()));
  note("key length 31", isam::CreateFileSet(bad, Name("K"), 61, 1, Keys({{31, 0}})));
  note("key length 0", isam::CreateFileSet(bad, Name("K"), 61, 1, Keys({{0, 0}})));
  // A pointer that is not null but names a local vector instead of a set. The close must answer
  // 10080 for it.
  isam::FileSet stale = reinterpret_cast<isam::FileSet>(&buf);
  note("close a handle that is not open", isam::CloseFileSet(stale));
  note("key number 3 of 2", isam::InsertKey(fs, 3, 1, "A"));
  note("key longer than 12", isam::InsertKey(fs, 1, 1, std::string(13, 'A')));

  // Rows are matched by position, so a new note call needs its row at the same place. Labels are
  // only printed on failure and are not compared.
  const std::vector<ErrorCase> want = {
      {"read past end", 10070, 4},          {"write record 0", 10130, 4},
      {"remove record 0", 10135, 4},        {"open into a variable holding an open set", 10011, 4},
      {"open a missing set", 9903, 1},      {"key count 101", 10050, 4},
      {"key length 31", 10055, 4},          {"key length 0", 10055, 4},
      {"close a handle that is not open", 10080, 4}, {"key number 3 of 2", 10178, 4},
      {"key longer than 12", 10125, 4},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].error, want[i].error) << want[i].what;
    EXPECT_EQ(got[i].errorClass, want[i].errorClass) << want[i].what;
  }
  // None of the three refused creates may leave a data file behind.
  EXPECT_FALSE(std::filesystem::exists(File("K.DAT")));
}

TEST_F(RecordsTest, SetLeftModifiedCannotBeOpened) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  Insert(fs, 1);
  (void)isam::CloseFileSet(fs);
  std::vector<uint8_t> d = ReadFile(File("RBDATA.DAT"));
  // Byte 20 of the header is the mark of a set that was not closed properly. Setting it by hand
  // imitates a program that stopped with the set open.
  d[20] = 1;
  WriteFile(File("RBDATA.DAT"), d);
  EXPECT_EQ(isam::OpenFileSet(fs, Name()).Error(), 10010);
  // The variable must be null after a refused open, since OpenFileSet rejects one that holds an
  // open set.
  EXPECT_EQ(fs, nullptr);
}

// Damages one thing at a time, starting from saved copies of both files, so each error number has
// a single cause.
TEST_F(RecordsTest, OpenChecksTheHeaders) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  (void)isam::CloseFileSet(fs);
  const std::vector<uint8_t> data = ReadFile(File("RBDATA.DAT"));
  const std::vector<uint8_t> index = ReadFile(File("RBDATA.IX"));
  std::vector<uint8_t> d = data;
  // Key count 101, one above the limit that CreateFileSet also enforces, though opening reports it
  // as 10060 and creating as 10050.
  d[16] = 101;
  WriteFile(File("RBDATA.DAT"), d);
  EXPECT_EQ(isam::OpenFileSet(fs, Name()).Error(), 10060);
  // The good data file goes back first; otherwise its bad key count could be reported instead of
  // the index error.
  WriteFile(File("RBDATA.DAT"), data);
  std::vector<uint8_t> ix = index;
  // Only the low byte changes: 0x0507 is 1287. Pages hold 62 keys plus 6 bytes, and 1287 - 6 =
  // 1281 is not a multiple of 62.
  ix[12] = 7;  // page size 1287: no key length gives it
  WriteFile(File("RBDATA.IX"), ix);
  EXPECT_EQ(isam::OpenFileSet(fs, Name()).Error(), 10120);
  std::filesystem::remove(File("RBDATA.IX"));
  // A missing index gives 10010, the number also used for a set left modified, whereas a missing
  // data file gives 9903.
  EXPECT_EQ(isam::OpenFileSet(fs, Name()).Error(), 10010);
}

TEST_F(RecordsTest, EraseDeletesAllThreeFiles) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  (void)isam::CloseFileSet(fs);
  WriteFile(File("RBDATA.DIA"), {0});
  EXPECT_TRUE(Ok(isam::EraseFileSet(Name())));
  EXPECT_FALSE(std::filesystem::exists(File("RBDATA.DAT")));
  EXPECT_FALSE(std::filesystem::exists(File("RBDATA.IX")));
  EXPECT_FALSE(std::filesystem::exists(File("RBDATA.DIA")));
  // Erasing again finds no data file and reports the same 9903 as opening a missing set.
  EXPECT_EQ(isam::EraseFileSet(Name()).Error(), 9903);
}

TEST(ErrorClasses, TableOfClasses) {
  // Classes do not follow number ranges: 10110 is class 2 but its neighbour 10111 is class 4, and
  // 9900 and 9901 differ as well. 12345 falls into class 99.
  const std::pair<uint16_t, int> cases[] = {
      {0, 0},     {9900, 1},  {10220, 1}, {10413, 1}, {10110, 2}, {10360, 2}, {10003, 3},
      {10010, 4}, {9901, 4},  {10160, 4}, {10320, 4}, {10430, 4}, {10111, 4}, {10400, 99},
      {10200, 1}, {10355, 2}, {10376, 4}, {12345, 99},
  };
  for (auto [error, cls] : cases) {
    EXPECT_EQ(static_cast<int>(isam::ClassOf(error)), cls) << error;
  }
}

}  // namespace
}  // namespace rbtest
