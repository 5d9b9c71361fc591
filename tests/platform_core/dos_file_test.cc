// Handle calls: open modes and their errors, read/write/seek/truncate, create,
// duplicate, the handle limit, whole-file helpers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// Drives the handle calls against real files in a temporary directory that each test gets afresh,
// and checks the returned error together with what is left in the file or the handle. File lays
// down the starting bytes by way of the host, while Open and ReadAll go through the handle calls
// and record a failure without ending the test. The handle table outlives a single test: the test
// that fills it counts the free slots and expects the lowest number back, so handles opened in a
// test are closed there.
class DosFileTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    std::string p = dir / name;
    WriteHostFile(p, bytes);
    return p;
  }
  DosHandle Open(const std::string& path, uint8_t mode) {
    DosHandle h = kNoHandle;
    EXPECT_EQ(DosOpen(path, mode, &h), kDosOk) << path;
    return h;
  }
  std::string ReadAll(DosHandle h) {
    // Rewinds first because the position is wherever the last call left it. The read then moves it
    // again, and a file longer than 512 bytes would come back as its first 512 only.
    EXPECT_EQ(DosSeek(h, 0, kSeekSet, nullptr), kDosOk);
    std::string s(512, '\0');
    uint16_t got = 0;
    EXPECT_EQ(DosRead(h, s.data(), 512, &got), kDosOk);
    s.resize(got);
    return s;
  }
  TempDir dir;
};

struct OpenCase {
  const char* what;
  uint8_t mode;
  bool readOnlyFile;
  DosErr expect;
};

TEST_F(DosFileTest, OpenModesAndTheirErrors) {
  // In the mode byte bits 0-2 are the access, bit 3 is reserved, bits 4-6 are the sharing mode and
  // bit 7 is no-inherit. So 0x52 is read/write access (2) with sharing mode 5, and 0xC2 is
  // read/write with sharing mode 4 (deny none) and the no-inherit bit.
  const OpenCase cases[] = {
      {"compat read/write", kModeCompatRW, false, kDosOk},
      {"read deny none", kModeReadShared, false, kDosOk},
      {"read/write deny none", kModeRWShared, false, kDosOk},
      {"read compat", 0x00, false, kDosOk},
      {"write deny write", 0x21, false, kDosOk},
      {"access 3 is invalid", 0x03, false, kDosInvalidAccess},
      {"reserved bit 3", 0x0A, false, kDosInvalidAccess},
      {"sharing mode 5 is invalid", 0x52, false, kDosInvalidAccess},
      {"no-inherit bit is accepted", 0xC2, false, kDosOk},
      {"read-only file, read", 0x40, true, kDosOk},
      {"read-only file, write", 0x01, true, kDosAccessDenied},
      {"read-only file, read/write", kModeRWShared, true, kDosAccessDenied},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes the same name again, which is why the end of the loop puts mode 0644 back
    // after a read-only case.
    std::string p = File("F.DAT", "abc");
    ::chmod(p.c_str(), c.readOnlyFile ? 0444 : 0644);
    // Starts with a junk value, so the kNoHandle check below proves that a failed open overwrites
    // the handle.
    DosHandle h = 1234;
    EXPECT_EQ(DosOpen(p, c.mode, &h), c.expect);
    if (c.expect == kDosOk) {
      EXPECT_EQ(DosClose(h), kDosOk);
    } else {
      EXPECT_EQ(h, kNoHandle);
    }
    ::chmod(p.c_str(), 0644);
  }
}

TEST_F(DosFileTest, OpenOfMissingThingsTellsFileFromPath) {
  DosHandle h;
  EXPECT_EQ(DosOpen(dir / "NOFILE.DAT", kModeCompatRW, &h), kDosFileNotFound);
  // NODIR itself is missing here, so the error is about the path and not about X.DAT.
  EXPECT_EQ(DosOpen(dir / "NODIR/X.DAT", kModeCompatRW, &h), kDosPathNotFound);
  EXPECT_EQ(DosOpen(dir.path(), kModeReadShared, &h), kDosAccessDenied);  // a directory
}

TEST_F(DosFileTest, AccessOfTheHandleIsEnforced) {
  std::string p = File("A.DAT", "hello");
  DosHandle r = Open(p, kModeReadShared);
  DosHandle w = Open(p, 0x41);  // write, deny none
  char buf[8];
  // Starts at 99 so that the refused write has to set the count to 0 itself.
  uint16_t n = 99;
  EXPECT_EQ(DosWrite(r, "x", 1, &n), kDosAccessDenied);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(DosRead(w, buf, sizeof buf, &n), kDosAccessDenied);
  DosClose(r);
  DosClose(w);
}

TEST_F(DosFileTest, CallsOnHandlesThatAreNotOpenFail6) {
  // 0, 1 and 4 belong to the standard devices, 200 and 254 are unopened slots of the table (254 is
  // its last), and kNoHandle stands for no handle.
  std::vector<DosHandle> bad = {0, 1, 4, 200, 254, kNoHandle};
  for (DosHandle h : bad) {
    SCOPED_TRACE(h);
    char c;
    uint16_t n;
    uint32_t pos;
    EXPECT_EQ(DosRead(h, &c, 1, &n), kDosInvalidHandle);
    EXPECT_EQ(DosWrite(h, &c, 1, &n), kDosInvalidHandle);
    EXPECT_EQ(DosSeek(h, 0, kSeekSet, &pos), kDosInvalidHandle);
    EXPECT_EQ(DosClose(h), kDosInvalidHandle);
    EXPECT_EQ(DosCommit(h), kDosInvalidHandle);
    EXPECT_EQ(DosLock(h, 0, 1), kDosInvalidHandle);
  }
  DosHandle h = Open(File("C.DAT", ""), kModeCompatRW);
  EXPECT_EQ(DosClose(h), kDosOk);
  EXPECT_EQ(DosClose(h), kDosInvalidHandle);  // closed twice
}

TEST_F(DosFileTest, ReadWriteSeekAsDosDoes) {
  DosHandle h = Open(File("RW.DAT", ""), kModeCompatRW);
  uint16_t n;
  uint32_t pos;
  EXPECT_EQ(DosWrite(h, "0123456789", 10, &n), kDosOk);
  EXPECT_EQ(n, 10);
  // 10 bytes less 4 gives position 6, which leaves four bytes for the read of 16 below.
  EXPECT_EQ(DosSeek(h, -4, kSeekEnd, &pos), kDosOk);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  EXPECT_EQ(DosRead(h, buf, 16, &n), kDosOk);  // short read at the end: no error
  EXPECT_EQ(std::string(buf, n), "6789");
  EXPECT_EQ(DosRead(h, buf, 16, &n), kDosOk);
  EXPECT_EQ(n, 0);
  // The reads left the position at the end, 10, and 10 - 3 is 7. The next two seeks must fail
  // without moving it: 7 - 8 would be -1, and 3 is not one of the origins.
  EXPECT_EQ(DosSeek(h, -3, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 7u);
  // Seeking before the start fails and leaves the position alone.
  EXPECT_EQ(DosSeek(h, -8, kSeekCur, &pos), kDosSeekError);
  EXPECT_EQ(DosSeek(h, 0, 3, &pos), kDosInvalidFunction);
  // A move of 0 from the current position is how these tests ask where a handle stands.
  EXPECT_EQ(DosSeek(h, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 7u);
  // From the start the offset is an unsigned 32-bit position.
  EXPECT_EQ(DosSeek(h, -1, kSeekSet, &pos), kDosOk);
  EXPECT_EQ(pos, 0xFFFFFFFFu);
  // 0xFFFFFFFF + 1 does not fit the 32-bit position, and the seek must fail instead of wrapping
  // round to 0.
  EXPECT_EQ(DosSeek(h, 1, kSeekCur, &pos), kDosSeekError);  // not past 4 GB
  // Past the end, a write fills the gap with zeros.
  EXPECT_EQ(DosSeek(h, 12, kSeekSet, &pos), kDosOk);
  // The file holds 10 bytes and this write starts at 12, so bytes 10 and 11 become the gap and the
  // size ends at 13.
  EXPECT_EQ(DosWrite(h, "Z", 1, &n), kDosOk);
  // The length 13 is spelled out because the literal contains zero bytes, at which a plain
  // conversion would stop.
  EXPECT_EQ(ReadAll(h), std::string("0123456789\0\0Z", 13));
  DosClose(h);
}

TEST_F(DosFileTest, WriteOfNoBytesSetsTheEndOfFile) {
  DosHandle h = Open(File("T.DAT", "0123456789"), kModeCompatRW);
  uint16_t n;
  uint32_t size;
  ASSERT_EQ(DosSeek(h, 4, kSeekSet, nullptr), kDosOk);
  // With a count of 0 there is nothing to fetch, so a null buffer is accepted. The end of the file
  // moves to the position, 4.
  EXPECT_EQ(DosWrite(h, nullptr, 0, &n), kDosOk);
  EXPECT_EQ(DosFileSize(h, &size), kDosOk);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(DosSeek(h, 8, kSeekSet, nullptr), kDosOk);  // and extends
  EXPECT_EQ(DosWrite(h, nullptr, 0, &n), kDosOk);
  // Bytes 4 to 7 must read as zeros: the old "4567" was cut off and may not come back when the
  // file grows again.
  EXPECT_EQ(ReadAll(h), std::string("0123\0\0\0\0", 8));
  DosClose(h);
}

TEST_F(DosFileTest, CreateNewRefusesAnExistingFileAndLeavesIt) {
  const std::string p = File("N.DAT", "keep");
  DosHandle h = kNoHandle;
  EXPECT_EQ(DosCreateNew(p, 0, &h), kDosFileExists);
  EXPECT_EQ(h, kNoHandle);
  h = Open(p, kModeReadShared);
  EXPECT_EQ(ReadAll(h), "keep");
  DosClose(h);
  // A name that is free gives a new file whose handle can be written at once.
  ASSERT_EQ(DosCreateNew(std::string(dir / "M.DAT"), 0, &h), kDosOk);
  uint16_t n = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, &n), kDosOk);
  DosClose(h);
}

// DosTruncateAt is the seek and the write of no bytes in one call.
TEST_F(DosFileTest, TruncateAtSetsTheEndOfFileAsANoByteWriteThere) {
  DosHandle h = Open(File("U.DAT", "0123456789"), kModeCompatRW);
  uint32_t size;
  EXPECT_EQ(DosTruncateAt(h, 1), kDosOk);
  EXPECT_EQ(DosFileSize(h, &size), kDosOk);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(DosTruncateAt(h, 3), kDosOk);  // and extends
  // The cut to 1 dropped "1" and "2", so growing to 3 brings back zeros in their place.
  EXPECT_EQ(ReadAll(h), std::string("0\0\0", 3));
  DosHandle r = Open(File("V.DAT", "abc"), kModeReadShared);
  EXPECT_EQ(DosTruncateAt(r, 0), kDosAccessDenied);
  EXPECT_EQ(DosTruncateAt(kNoHandle, 0), kDosInvalidHandle);
  DosClose(r);
  DosClose(h);
}

TEST_F(DosFileTest, FileSizeKeepsThePosition) {
  DosHandle h = Open(File("S.DAT", "0123456789"), kModeReadShared);
  uint32_t size, pos;
  // Position 3 is neither the start nor the end, so a size call that seeks and does not come back
  // to the right place would show.
  ASSERT_EQ(DosSeek(h, 3, kSeekSet, nullptr), kDosOk);
  EXPECT_EQ(DosFileSize(h, &size), kDosOk);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(DosSeek(h, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 3u);
  DosClose(h);
}

TEST_F(DosFileTest, CreateTruncatesAndKeepsAttributes) {
  std::string p = File("NEW.DAT", "old contents");
  DosHandle h;
  // The name exists already, so this create empties its 12 bytes instead of failing as
  // DosCreateNew does.
  ASSERT_EQ(DosCreate(p, 0, &h), kDosOk);
  uint32_t size;
  EXPECT_EQ(DosFileSize(h, &size), kDosOk);
  EXPECT_EQ(size, 0u);
  DosClose(h);
  // A read-only new file is still written through its create handle.
  std::string ro = dir / "RO.DAT";
  ASSERT_EQ(DosCreate(ro, kAttrReadOnly, &h), kDosOk);
  uint16_t n;
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), kDosOk);
  EXPECT_EQ(DosCommit(h), kDosOk);
  DosClose(h);
  EXPECT_EQ(ReadHostFile(ro), "abc");
  uint8_t attr;
  EXPECT_EQ(DosGetAttr(ro, &attr), kDosOk);
  EXPECT_TRUE(attr & kAttrReadOnly);
  EXPECT_EQ(DosCreate(ro, 0, &h), kDosAccessDenied);  // cannot replace a read-only file
  // The directory attribute is refused, so this call cannot be used to make a directory.
  EXPECT_EQ(DosCreate(dir / "X.DAT", kAttrDirectory, &h), kDosAccessDenied);
  EXPECT_EQ(DosCreate(dir / "NODIR/X.DAT", 0, &h), kDosPathNotFound);
}

// A rename stopped between its link and its unlink leaves one file under
// two names (dos_dir.cc): a create of either name must not cut the other's.
TEST_F(DosFileTest, CreateOfANameThatSharesItsFileLeavesTheOtherNameWhole) {
  const std::string saved = File("RBDATA.SAV", "the old register");
  const std::string data = dir / "RBDATA.DAT";
  ASSERT_EQ(::link(saved.c_str(), data.c_str()), 0);
  DosHandle h;
  // Truncating in place would empty the one file behind both names. The checks below hold only if
  // the create gives RBDATA.DAT a file of its own and leaves the old one to RBDATA.SAV.
  ASSERT_EQ(DosCreate(data, 0, &h), kDosOk);
  uint16_t n;
  EXPECT_EQ(DosWrite(h, "new", 3, &n), kDosOk);
  DosClose(h);
  EXPECT_EQ(ReadHostFile(data), "new");
  EXPECT_EQ(ReadHostFile(saved), "the old register");
}

TEST_F(DosFileTest, DuplicateSharesThePositionAndOutlivesItsOriginal) {
  DosHandle h = Open(File("D.DAT", "abcdef"), kModeCompatRW);
  DosHandle d;
  ASSERT_EQ(DosDup(h, &d), kDosOk);
  EXPECT_NE(d, h);
  uint32_t pos;
  ASSERT_EQ(DosSeek(h, 4, kSeekSet, nullptr), kDosOk);
  // Only h was moved, yet d reports 4, because the two handles share one position.
  EXPECT_EQ(DosSeek(d, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(DosClose(h), kDosOk);
  char c;
  uint16_t n;
  // The shared position survives the close of h as well: index 4 of "abcdef" is 'e'.
  EXPECT_EQ(DosRead(d, &c, 1, &n), kDosOk);
  EXPECT_EQ(c, 'e');
  EXPECT_EQ(DosClose(d), kDosOk);
}

TEST_F(DosFileTest, HandleTableFullGives4) {
  // The table, not the host, must be what runs out.
  struct rlimit lim;
  // Running out of host descriptors gives the same error as a full table, so a low soft limit
  // could end the loop early with the right error and too few handles. The raise stays within the
  // hard limit and is not undone afterwards.
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < 512 && lim.rlim_max >= 512) {
    lim.rlim_cur = 512;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  std::string p = File("MANY.DAT", "");
  std::vector<DosHandle> hs;
  DosErr e = kDosOk;
  // The bound of 1000 ends the loop even if the table never reports that it is full.
  while (e == kDosOk && hs.size() < 1000) {
    DosHandle h;
    e = DosOpen(p, kModeReadShared, &h);
    if (e == kDosOk) hs.push_back(h);
  }
  EXPECT_EQ(e, kDosTooManyOpenFiles);
  EXPECT_EQ(hs.size(), 250u);  // 255 slots, 0..4 being the standard devices
  DosHandle d;
  // A duplicate needs a slot of its own, although it shares the open file.
  EXPECT_EQ(DosDup(hs[0], &d), kDosTooManyOpenFiles);
  for (DosHandle h : hs) DosClose(h);
  DosHandle h;
  EXPECT_EQ(DosOpen(p, kModeReadShared, &h), kDosOk);
  EXPECT_EQ(h, 5);  // the lowest free handle again
  DosClose(h);
}

TEST_F(DosFileTest, WholeFileReadAndAppend) {
  std::string log = dir / "RBLOG.1";
  EXPECT_EQ(DosAppendFile(log, "first\r\n"), kDosOk);  // creates
  EXPECT_EQ(DosAppendFile(log, "second\r\n"), kDosOk);  // appends
  std::string s;
  EXPECT_EQ(DosReadWholeFile(log, &s), kDosOk);
  EXPECT_EQ(s, "first\r\nsecond\r\n");
  // 200000 is more than the uint16_t count of a single DosRead or DosWrite can express (65535), so
  // the whole-file helpers are shown not to be bound by that limit.
  std::string big(200000, 'x');
  EXPECT_EQ(DosAppendFile(dir / "BIG", big), kDosOk);
  EXPECT_EQ(DosReadWholeFile(dir / "BIG", &s), kDosOk);
  EXPECT_EQ(s.size(), big.size());
  EXPECT_EQ(DosReadWholeFile(dir / "NONE", &s), kDosFileNotFound);
  // s still held the 200000 bytes of the read before, so this shows that a failed read clears it.
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace rbtest
