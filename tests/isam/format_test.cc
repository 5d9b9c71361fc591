// The bytes of a new file set and the file-set names.
#include <set>

#include "isam/names.h"
#include "isam_fixture.h"

namespace rbtest {
namespace {

// Shifting an unsigned value gives the low byte first on any host, and -1 becomes four FF bytes.
std::vector<uint8_t> Le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

// Overwrites in place without growing b, so the caller must have sized it to hold v at that
// offset.
void Put(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& v) {
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The 26-byte header of a key without entries: -1 at 0 for an empty page free chain, the page size
// at 12, the duplicates flag at 20. Allocated pages (8), root page (16) and key count (22) stay
// zero.
std::vector<uint8_t> KeyHeader(int32_t pageSize, bool dup) {
  std::vector<uint8_t> h(26, 0);
  Put(h, 0, Le32(-1));
  Put(h, 12, Le32(pageSize));
  h[20] = dup ? 1 : 0;
  return h;
}

using FormatTest = IsamTest;

TEST_F(FormatTest, NewRbdataSetIsByteExactWhileOpenAndAfterClose) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  ASSERT_NE(fs, nullptr);
  // While open: record 0 zero but for the modified mark; row 0 zero.
  std::vector<uint8_t> data = ReadFile(File("RBDATA.DAT"));
  std::vector<uint8_t> expect(61, 0);
  expect[20] = 1;
  EXPECT_EQ(data, expect);
  // One index row holds one page of each key side by side: 1308 + 2424 = 3732 bytes.
  EXPECT_EQ(ReadFile(File("RBDATA.IX")), std::vector<uint8_t>(3732, 0));

  ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));
  // Closing also clears the caller's handle.
  EXPECT_EQ(fs, nullptr);
  expect.assign(61, 0);
  // The closed header holds -1 for an empty free chain, the record length at 12 and the number of
  // keys at 16; the modified mark at 20 is zero again.
  Put(expect, 0, Le32(-1));
  Put(expect, 12, Le32(61));
  Put(expect, 16, Le32(2));
  EXPECT_EQ(ReadFile(File("RBDATA.DAT")), expect);

  std::vector<uint8_t> index(3732, 0);
  // A page is 62 items of key length + 9 bytes (record 4, child 4, length byte 1) and 6 bytes in
  // front (item count 2, first child 4). A 12-byte key gives 62 * 21 + 6 = 1308, which is also
  // where key 2's header starts.
  Put(index, 0, KeyHeader(62 * 21 + 6, false));     // 1308
  Put(index, 1308, KeyHeader(62 * 39 + 6, true));   // 2424
  EXPECT_EQ(ReadFile(File("RBDATA.IX")), index);
}

TEST_F(FormatTest, ModifiedMarkIsWrittenBeforeTheFirstChangeAndClearedAtClose) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  (void)isam::CloseFileSet(fs);
  // A newly created set carries the mark while it is open, so the set is closed and opened again
  // to begin with the mark clear.
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name())));
  EXPECT_EQ(ReadFile(File("RBDATA.DAT"))[20], 0);
  std::vector<uint8_t> rec = Record(61, 7);
  isam::RecNo n = 0;
  ASSERT_TRUE(Ok(isam::InsertRecord(fs, n, rec.data())));
  // Read from the disk while the set is still open: the mark is already there after the first
  // insertion, not held back until the close.
  EXPECT_EQ(ReadFile(File("RBDATA.DAT"))[20], 1);
  (void)isam::CloseFileSet(fs);
  std::vector<uint8_t> data = ReadFile(File("RBDATA.DAT"));
  // Two slots of 61 bytes: the header in record 0 and the new record 1.
  ASSERT_EQ(data.size(), 122u);
  EXPECT_EQ(data[20], 0);
  EXPECT_EQ(data[8], 1);  // allocated
}

TEST_F(FormatTest, KeysAreWrittenAtTheirRowOffsetsWithTheDiskStride) {
  isam::FileSet fs = Create(RbdataKeys(), 2);
  std::vector<uint8_t> rec = Record(61, 1);
  isam::RecNo n = 0;
  (void)isam::InsertRecord(fs, n, rec.data());
  (void)isam::InsertKey(fs, 1, n, "AB");
  (void)isam::InsertKey(fs, 2, n, "XYZ");
  (void)isam::CloseFileSet(fs);
  const std::vector<uint8_t> ix = ReadFile(File("RBDATA.IX"));
  // Row 0 holds the headers and row 1 holds page 1 of both keys.
  ASSERT_EQ(ix.size(), 2u * 3732);
  // Key 1's root is page 1 at 3732; one item: record 1, child 0, "AB".
  const std::vector<uint8_t> page1{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 'A', 'B'};
  EXPECT_TRUE(std::equal(page1.begin(), page1.end(), ix.begin() + 3732));
  // Key 2's page follows key 1's in the same row, hence 3732 + 1308. Just the bytes up to the
  // key's last character are compared.
  const std::vector<uint8_t> page2{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 'X', 'Y', 'Z'};
  EXPECT_TRUE(std::equal(page2.begin(), page2.end(), ix.begin() + 3732 + 1308));
  EXPECT_EQ(ix[8], 1);           // key 1: allocated pages
  EXPECT_EQ(ix[16], 1);          // root page
  EXPECT_EQ(ix[22], 1);          // key count
  EXPECT_EQ(ix[1308 + 20], 1);   // key 2 allows duplicates
}

struct NameCase {
  const char* name;
  const char* data;
  const char* index;
};

TEST(FileSetNames, SplitAndExtensionRule) {
  // A semicolon parts the data path from the index path, and a third part is dropped; without one,
  // both files share the path. Spaces go, even inside the path. An extension is replaced, but a
  // dot in a directory name does not count as one.
  const NameCase cases[] = {
      {"C:\\DB\\USERS;D:\\IX\\USERS", "C:\\DB\\USERS.DAT", "D:\\IX\\USERS.IX"},
      {"C:\\A.B\\X", "C:\\A.B\\X.DAT", "C:\\A.B\\X.IX"},
      {"C:\\DB\\X.OLD", "C:\\DB\\X.DAT", "C:\\DB\\X.IX"},
      {" C:\\DB\\ RBDATA ", "C:\\DB\\RBDATA.DAT", "C:\\DB\\RBDATA.IX"},
      {"A;B;C", "A.DAT", "B.IX"},
      {"/srv/a.b/rbdata", "/srv/a.b/rbdata.DAT", "/srv/a.b/rbdata.IX"},
  };
  for (const NameCase& c : cases) {
    const isam::FileSetName n = isam::SplitFileSetName(c.name);
    EXPECT_EQ(isam::WithExtension(n.dataPath, "DAT"), c.data) << c.name;
    EXPECT_EQ(isam::WithExtension(n.indexPath, "IX"), c.index) << c.name;
  }
  EXPECT_EQ(isam::WithExtension(std::string(70, 'A'), "DAT"), std::string(70, 'A') + ".DAT");
}

// A set in a directory whose path is longer than a DOS program's 64-character
// file slot: the files are made and found under their whole names, in that
// directory, and nothing appears beside it (a cut name would land in the
// parent, or name the data file "RBDATA.DA").
class LongPathSet : public IsamTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongPathSet, FilesKeepTheirWholeNames) {
  const size_t datpathLength = GetParam();  // with the trailing "/"
  const std::string parent = (dir_ / "longpath").string();
  // Leaves at least one character for the filler; otherwise the unsigned subtraction below would
  // wrap. With a parent of 30 and a length of 55, the filler is 23 characters: 30 + 1 + 23 + 1 =
  // 55.
  ASSERT_LT(parent.size() + 2, datpathLength);
  std::filesystem::create_directory(parent);
  const std::string datpath = parent + "/" + std::string(datpathLength - parent.size() - 2, 'x') + "/";
  ASSERT_EQ(datpath.size(), datpathLength);
  std::filesystem::create_directory(datpath);
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::CreateFileSet(fs, datpath + "RBDATA", kRbdataLength, 2, RbdataKeys())));
  AddRecords(fs, 1);
  (void)isam::InsertKey(fs, 1, 1, "K");
  ASSERT_TRUE(Ok(isam::CloseFileSet(fs)));

  std::set<std::string> inDir, inParent;
  for (const auto& e : std::filesystem::directory_iterator(datpath)) inDir.insert(e.path().filename());
  for (const auto& e : std::filesystem::directory_iterator(parent)) inParent.insert(e.path().filename());
  EXPECT_EQ(inDir, (std::set<std::string>{"RBDATA.DAT", "RBDATA.IX"}));
  // The one entry is the long directory itself; a file made under a cut name would be a second.
  EXPECT_EQ(inParent.size(), 1u);

  // A cut made alike by create and open would still find the set here, so the listings above are
  // needed as well.
  ASSERT_TRUE(Ok(isam::OpenFileSet(fs, datpath + "RBDATA")));
  EXPECT_EQ(ActiveOf(fs), 1);
  EXPECT_TRUE(Present(fs, 1, 1, "K"));
  (void)isam::CloseFileSet(fs);
}

// With 55, "RBDATA.DAT" ends at character 65, one more than the slot holds, while the index name
// just fits. With 77 and 200 the directory path alone is already too long.
INSTANTIATE_TEST_SUITE_P(DatpathLengths, LongPathSet, ::testing::Values(55u, 77u, 200u));

}  // namespace
}  // namespace rbtest
