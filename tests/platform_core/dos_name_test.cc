// DOS names on this host: the 8.3 cut, separators, drives, the
// case-insensitive match of existing names, plain host paths.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_name.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace plat;  // the area under test

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Checks how a DOS name becomes a host path. Cut83 is tried alone on single names, then HostPath
// on whole paths through the fixture's Host, and last the file calls, to show that they use the
// same mapping. The fixture makes a drive C by pointing RB_DRIVE_C at a temporary directory and
// leaves Q unmapped. The environment belongs to the whole process, so the variable is removed
// again after each test.
TEST(Cut83, CutsAsDosDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"RBLOG.1000", "RBLOG.100"},
      {"LONGFILENAME.DAT", "LONGFILE.DAT"},
      {"RBDATA.DAT", "RBDATA.DAT"},
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {"README.", "README"},
      {"A.B.C", "A.B"},
      {"X.LONGEXT", "X.LON"},
      {".", "."},
      {"..", ".."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Cut83(in), out) << in;
}

class DosNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir / "bbs").c_str(), 0755);
    ::mkdir((dir / "bbs/data").c_str(), 0755);
    WriteHostFile(dir / "bbs/data/rbdata.dat", "");
    ::setenv("RB_DRIVE_C", (dir / "bbs").c_str(), 1);
    ::unsetenv("RB_DRIVE_Q");
  }
  void TearDown() override { ::unsetenv("RB_DRIVE_C"); }
  // Folds the path and the error into one string, so a single comparison covers both. "error 3" is
  // the path-not-found code that DosOpen returns for the same unmapped drive below.
  std::string Host(const std::string& dos) {
    std::string p;
    DosErr e = HostPath(dos, &p);
    return e == kDosOk ? p : "error " + std::to_string(e);
  }
  TempDir dir;
};

TEST_F(DosNameTest, DrivesMapThroughTheEnvironment) {
  const std::string root = dir / "bbs";
  EXPECT_EQ(Host("C:\\DATA\\RBDATA.DAT"), root + "/data/rbdata.dat");
  EXPECT_EQ(Host("c:/Data/RbData.Dat"), root + "/data/rbdata.dat");
  EXPECT_EQ(Host("C:DATA\\RBDATA.DAT"), root + "/data/rbdata.dat");  // from the root
  EXPECT_EQ(Host("C:\\DATA/NEWFILE.DAT"), root + "/data/NEWFILE.DAT");  // new: as given
  EXPECT_EQ(Host("Q:\\RBDATA.DAT"), "error 3");  // not mapped
  EXPECT_EQ(Host("C:\\NODIR\\RBDATA.DAT"), "error 3");
  // The ".." stays in the result and is not folded away. Going up is allowed as long as it ends no
  // higher than the drive's root: DATA\.. is back at the root, and one more step up is refused.
  EXPECT_EQ(Host("C:\\DATA\\..\\DATA\\RBDATA.DAT"), root + "/data/../data/rbdata.dat");
  EXPECT_EQ(Host("C:\\..\\ESCAPE.DAT"), "error 3");  // not above the drive's root
  EXPECT_EQ(Host("C:\\DATA\\..\\..\\ESCAPE.DAT"), "error 3");
}

TEST_F(DosNameTest, NamesAreCutTo83BothWhenFoundAndWhenNew) {
  const std::string data = dir / "bbs/data";
  WriteHostFile(data + "/RBLOG.100", "");
  EXPECT_EQ(Host("C:\\DATA\\RBLOG.1000"), data + "/RBLOG.100");
  EXPECT_EQ(Host("C:\\DATA\\RBLOG.2000"), data + "/RBLOG.200");
  ::mkdir((dir / "bbs/CONFIGUR").c_str(), 0755);
  // The cut applies to directories as well: CONFIGURATION finds CONFIGUR, and SETTINGS.CONFIG,
  // which does not exist, comes back as SETTINGS.CON.
  EXPECT_EQ(Host("C:\\CONFIGURATION\\SETTINGS.CONFIG"), dir / "bbs/CONFIGUR/SETTINGS.CON");
}

TEST_F(DosNameTest, CaseInsensitiveMatchPrefersExactThenSortedFirst) {
  const std::string d = dir / "bbs/data";
  // These are three separate files only on a file system that tells upper from lower case. The
  // last lookup matches none exactly, and capitals sort before small letters.
  WriteHostFile(d + "/Mixed.Dat", "");
  WriteHostFile(d + "/MIXED.DAT", "");
  WriteHostFile(d + "/mixed.dat", "");
  EXPECT_EQ(Host(d + "/mixed.dat"), d + "/mixed.dat");  // exact
  EXPECT_EQ(Host(d + "/Mixed.Dat"), d + "/Mixed.Dat");
  EXPECT_EQ(Host(d + "/MiXeD.dAt"), d + "/MIXED.DAT");  // first in byte order
}

TEST_F(DosNameTest, PlainHostPathsWork) {
  // Long host names are found as they are, before any cut.
  ::mkdir((dir / "long-directory-name").c_str(), 0755);
  WriteHostFile(dir / "long-directory-name/some-long-file.txt", "");
  EXPECT_EQ(Host(dir / "long-directory-name/some-long-file.txt"),
            dir / "long-directory-name/some-long-file.txt");
  EXPECT_EQ(Host(dir / "LONG-DIRECTORY-NAME\\Some-Long-File.TXT"),
            dir / "long-directory-name/some-long-file.txt");
  // Relative to the current directory, ".." kept.
  char cwd[4096];
  // The current directory is shared by the whole process and the one entered here is temporary, so
  // the old one is kept and restored at the end.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir((dir / "bbs/data").c_str()), 0);
  EXPECT_EQ(Host("RBDATA.DAT"), "rbdata.dat");
  EXPECT_EQ(Host("..\\DATA\\RBDATA.DAT"), "../data/rbdata.dat");
  EXPECT_EQ(Host(".\\NEW.DAT"), "./NEW.DAT");
  ASSERT_EQ(::chdir(cwd), 0);
}

// A DOS name may be 79 characters long (DOS's 80-byte name with its zero
// byte); a longer one is refused as DOS refuses it, never cut into another
// name.  A host path is not limited.
TEST_F(DosNameTest, DosNamesLongerThanDosAllowsGetError3) {
  const std::string tail = "DATA\\RBDATA.DAT";
  // Repeated backslashes add length without changing the path. With 3 characters in front and 15
  // in tail, 61 of them make 79.
  const std::string at79 = "C:\\" + std::string(kDosMaxName - 3 - tail.size(), '\\') + tail;
  ASSERT_EQ(at79.size(), 79u);
  EXPECT_EQ(Host(at79), dir / "bbs/data/rbdata.dat");
  EXPECT_EQ(Host("C:\\\\" + at79.substr(3)), "error 3");  // 80 characters
  const std::string longDir = std::string(dir / "bbs/data/") + std::string(120, 'd');
  ::mkdir(longDir.c_str(), 0755);
  // The directory's name alone has 120 characters. It exists, so it is matched as it stands,
  // neither cut to eight nor refused for its length.
  EXPECT_EQ(Host(longDir + "/RBDATA.DAT"), longDir + "/RBDATA.DAT");
}

TEST_F(DosNameTest, BadNamesFailCleanly) {
  EXPECT_EQ(Host(""), "error 2");
  // The explicit length keeps the zero byte inside the name; without it the string would end after
  // A.
  EXPECT_EQ(Host(std::string("A\0B", 3)), "error 3");
  EXPECT_EQ(Host(dir / "bbs/data/rbdata.dat/X"), "error 3");
}

TEST_F(DosNameTest, FileServicesUseTheMapping) {
  DosHandle h;
  // The file is created under its cut name, so the open below finds it as longfile.dat.
  ASSERT_EQ(DosCreate("C:\\DATA\\LONGFILENAME.DAT", 0, &h), kDosOk);
  DosClose(h);
  EXPECT_TRUE(rbtest::HostExists(dir / "bbs/data/LONGFILE.DAT"));
  EXPECT_EQ(DosOpen("c:\\data\\longfile.dat", kModeReadShared, &h), kDosOk);
  DosClose(h);
  EXPECT_EQ(DosOpen("Q:\\X.DAT", kModeReadShared, &h), kDosPathNotFound);
}

// A process with no file descriptor left (the BBS's FILES limit, ulimit -n)
// is told so, error 4, and never that a name it looks up is missing or that
// the sharing table is full: the door would report those as a damaged or
// lost database.
TEST_F(DosNameTest, NoDescriptorLeftIsTooManyOpenFiles) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> held;
  auto leaveFree = [&](int n) {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    for (int i = 0; i < n && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
  };
  const int lowestFree = ::open("/dev/null", O_RDONLY);
  ::close(lowestFree);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(lowestFree + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  leaveFree(0);
  // The directory cannot be read to match "BBS" against "bbs".
  EXPECT_EQ(Host(dir / "BBS/DATA/RBDATA.DAT"), "error 4");
  EXPECT_EQ(Host(dir / "bbs/data/RBDATA.DAT"), "error 4");
  DosHandle h = kNoHandle;
  // Under the sanitizers the opens are left out: their checks of the
  // objects an open makes take descriptors of their own (a pipe), so with
  // none left they report objects that are sound as broken.
  if (!kSanitized) {
    EXPECT_EQ(DosOpen(dir / "bbs/data/rbdata.dat", kAccessReadWrite | kShareDenyNone, &h),
              kDosTooManyOpenFiles);
    // One left: the file opens, but the sharing bookkeeping gets none.
    leaveFree(1);
    EXPECT_EQ(DosOpen(dir / "bbs/data/rbdata.dat", kAccessReadWrite | kShareDenyNone, &h),
              kDosTooManyOpenFiles);
  }
  for (int fd : held) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_EQ(DosOpen(dir / "bbs/data/rbdata.dat", kAccessReadWrite | kShareDenyNone, &h),
            kDosOk);
  EXPECT_EQ(DosClose(h), kDosOk);
}

}  // namespace
}  // namespace rbtest
