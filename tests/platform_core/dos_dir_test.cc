// Calls on names: delete, rename, attributes, find-first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_file.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

// Runs the calls that work on names against a real temporary directory and compares both the DOS
// error and what the host then holds. Each test starts with a five-byte FILE.DAT and a directory
// SUB. Many cases give a name in another case than the host's, so they also show that lookup
// ignores case.
class DosDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(dir / "FILE.DAT", "12345");
    ::mkdir((dir / "SUB").c_str(), 0755);
  }
  TempDir dir;
};

TEST_F(DosDirTest, ReplaceSwapsInOneStepAndKeepsTheOldFilesAccess) {
  // The two files get different modes, 0640 and 0600, so the mode found afterwards tells whose
  // access was kept.
  const std::string old = dir / "USERINFO.DAT", fresh = dir / "USERINFO.$$$";
  WriteHostFile(old, "old");
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Giving a file to another user needs root, so ownership is checked only then.
  if (root) {
    ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);  // another node's user
  }
  WriteHostFile(fresh, "new");
  ASSERT_EQ(::chmod(fresh.c_str(), 0600), 0);

  EXPECT_EQ(DosReplace(fresh, dir / "userinfo.dat"), kDosOk);
  EXPECT_EQ(rbtest::ReadHostFile(old), "new");
  EXPECT_FALSE(HostExists(fresh));
  struct stat st;
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  // A new name is a plain rename.
  EXPECT_EQ(DosReplace(old, dir / "SUB/NEW.DAT"), kDosOk);
  EXPECT_EQ(rbtest::ReadHostFile(dir / "SUB/NEW.DAT"), "new");
  EXPECT_EQ(DosReplace(dir / "NOFILE.DAT", dir / "NEW.DAT"), kDosFileNotFound);
}

struct NameCase {
  const char* name;  // under the temp dir
  DosErr expect;
};

TEST_F(DosDirTest, DeleteTellsMissingFileFromMissingPath) {
  WriteHostFile(dir / "RO.DAT", "");
  ::chmod((dir / "RO.DAT").c_str(), 0444);
  // The order matters: "file.dat" comes last because it deletes FILE.DAT, which the "FILE.DAT/X"
  // case needs as an existing file. RO.DAT is refused although a POSIX unlink looks at the
  // directory's permissions and not the file's, so DosDelete has to apply this rule itself.
  const NameCase cases[] = {
      {"NOFILE.DAT", kDosFileNotFound},
      {"NODIR/FILE.DAT", kDosPathNotFound},
      {"FILE.DAT/X", kDosPathNotFound},  // a file used as a directory
      {"SUB", kDosAccessDenied},
      {"RO.DAT", kDosAccessDenied},
      {"file.dat", kDosOk},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosDelete(dir / c.name), c.expect);
  }
  EXPECT_FALSE(HostExists(dir / "FILE.DAT"));
}

TEST_F(DosDirTest, RenameNeverReplaces) {
  WriteHostFile(dir / "OTHER.DAT", "x");
  EXPECT_EQ(DosRename(dir / "NOFILE.DAT", dir / "A.DAT"), kDosFileNotFound);
  EXPECT_EQ(DosRename(dir / "NODIR/F.DAT", dir / "A.DAT"), kDosPathNotFound);
  EXPECT_EQ(DosRename(dir / "FILE.DAT", dir / "NODIR/A.DAT"), kDosPathNotFound);
  // A POSIX rename would silently replace the target. Here the existing OTHER.DAT is found despite
  // the case and the call is refused; DosRename says access denied, while DosRenameNew names the
  // reason, file exists.
  EXPECT_EQ(DosRename(dir / "FILE.DAT", dir / "other.dat"), kDosAccessDenied);
  EXPECT_EQ(DosRenameNew(dir / "FILE.DAT", dir / "other.dat"), kDosFileExists);
  EXPECT_EQ(rbtest::ReadHostFile(dir / "OTHER.DAT"), "x");
  // A rename may also move the file into another directory.
  EXPECT_EQ(DosRename(dir / "FILE.DAT", dir / "SUB/MOVED.SAV"), kDosOk);
  EXPECT_EQ(rbtest::ReadHostFile(dir / "SUB/MOVED.SAV"), "12345");
  EXPECT_FALSE(HostExists(dir / "FILE.DAT"));
}

TEST_F(DosDirTest, AttributesOnThisHost) {
  uint8_t a = 0;
  EXPECT_EQ(DosGetAttr(dir / "FILE.DAT", &a), kDosOk);
  EXPECT_EQ(a, kAttrArchive);
  EXPECT_EQ(DosGetAttr(dir / "SUB", &a), kDosOk);
  EXPECT_EQ(a, kAttrDirectory);
  EXPECT_EQ(DosGetAttr(dir / "NONE", &a), kDosFileNotFound);
  EXPECT_EQ(DosGetAttr(dir / "NODIR/NONE", &a), kDosPathNotFound);

  // Read-only is the host's write permission, both ways.
  EXPECT_EQ(DosSetAttr(dir / "FILE.DAT", kAttrReadOnly | kAttrArchive), kDosOk);
  struct stat st;
  ASSERT_EQ(::stat((dir / "FILE.DAT").c_str(), &st), 0);
  // No write bit may be left, for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(DosGetAttr(dir / "FILE.DAT", &a), kDosOk);
  EXPECT_EQ(a, kAttrReadOnly | kAttrArchive);
  DosHandle h;
  EXPECT_EQ(DosOpen(dir / "FILE.DAT", kModeRWShared, &h), kDosAccessDenied);
  // Attribute 0 gives write permission back, as the open that follows shows.
  EXPECT_EQ(DosSetAttr(dir / "FILE.DAT", 0), kDosOk);
  EXPECT_EQ(DosOpen(dir / "FILE.DAT", kModeRWShared, &h), kDosOk);
  DosClose(h);

  // NetWare's shareable bit, hidden and system are accepted and not kept.
  EXPECT_EQ(DosSetAttr(dir / "FILE.DAT", kAttrShareable | kAttrHidden | kAttrSystem), kDosOk);
  EXPECT_EQ(DosGetAttr(dir / "FILE.DAT", &a), kDosOk);
  // Archive is reported although the call above did not set it, just as for the new file at the
  // start.
  EXPECT_EQ(a, kAttrArchive);
  // Directory and volume bits cannot be set; a directory's attributes stay.
  EXPECT_EQ(DosSetAttr(dir / "FILE.DAT", kAttrDirectory), kDosAccessDenied);
  EXPECT_EQ(DosSetAttr(dir / "FILE.DAT", kAttrVolume), kDosAccessDenied);
  EXPECT_EQ(DosSetAttr(dir / "SUB", 0), kDosAccessDenied);
}

TEST_F(DosDirTest, FindFirstAndExists) {
  DosFindResult r;
  EXPECT_EQ(DosFindFirst(dir / "file.dat", 0, &r), kDosOk);
  EXPECT_EQ(r.name, "FILE.DAT");  // the host's name
  EXPECT_EQ(r.size, 5u);
  EXPECT_EQ(r.attr, kAttrArchive);
  // A directory that was not asked for gives the same code as a missing name; only a missing
  // directory on the way gives path not found.
  EXPECT_EQ(DosFindFirst(dir / "SUB", 0, &r), kDosNoMoreFiles);  // directories only when asked
  EXPECT_EQ(DosFindFirst(dir / "SUB", kAttrDirectory, &r), kDosOk);
  EXPECT_EQ(r.attr, kAttrDirectory);
  EXPECT_EQ(DosFindFirst(dir / "NONE.DAT", 0, &r), kDosNoMoreFiles);
  EXPECT_EQ(DosFindFirst(dir / "NODIR/NONE.DAT", 0, &r), kDosPathNotFound);
  EXPECT_TRUE(DosExists(dir / "File.Dat"));
  // DosExists answers for files alone, so an existing directory is false.
  EXPECT_FALSE(DosExists(dir / "SUB"));
  EXPECT_FALSE(DosExists(dir / "NONE.DAT"));
}

}  // namespace
}  // namespace rbtest
