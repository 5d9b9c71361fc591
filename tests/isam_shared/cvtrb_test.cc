// CVTRB on old RBDATA files: kept and dropped records, RBDATA.MSG, the
// zero bytes of the converted layout, the screen lines, a conversion that
// continues from a leftover RBDATA.SAV, and a file that is already
// converted.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "common/rbdata.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "platform/memory.h"
#include "peer.h"
#include "set_checker.h"
#include "station.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

constexpr int kOldLen = 57;

struct OldRec {
  int32_t status;
  std::string phone, name;
  uint16_t count, date;
};

void Put32(std::string& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}
void PutStr(std::string& b, std::size_t at, const std::string& s) {
  b[at] = static_cast<char>(s.size());
  std::memcpy(&b[at + 1], s.data(), s.size());
}

// An old data file: header record, then the records; the bytes after each
// string's text are filled with 0xAA, as an old program may have left them.
std::string OldFile(const std::vector<OldRec>& recs, int32_t firstFree, int32_t freeCount) {
  std::string f(kOldLen, '\0');
  Put32(f, 0, firstFree);
  Put32(f, 4, freeCount);
  Put32(f, 8, static_cast<int32_t>(recs.size()));
  Put32(f, 12, kOldLen);
  Put32(f, 16, 2);
  for (const OldRec& r : recs) {
    std::string b(kOldLen, '\xAA');
    Put32(b, 0, r.status);
    PutStr(b, 4, r.phone);
    PutStr(b, 17, r.name);
    b[53] = static_cast<char>(r.count);
    b[54] = static_cast<char>(r.count >> 8);
    b[55] = static_cast<char>(r.date);
    b[56] = static_cast<char>(r.date >> 8);
    f += b;
  }
  return f;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadText(const std::string& path) {
  const auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

std::string Padded(const std::string& s) { return s + std::string(25, ' '); }

class Cvtrb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { isam::EngineStart(); }
  void SetUp() override {
    dir_ = MakeTempDir("cvtrb");
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_.c_str()), 0);
    RemoveTree(dir_);
  }
  std::vector<std::string> Run(int code = cvtrb::kExitDone) {
    std::vector<std::string> lines;
    EXPECT_EQ(cvtrb::RunCvtrb([&](std::string_view l) { lines.emplace_back(l); }), code);
    return lines;
  }
  std::string Path(const char* f) const { return dir_ + "/" + f; }

  // Deleted record 2, record 3 repeats record 1's number.
  const std::vector<OldRec> recs_ = {
      {0, "913-555-1234", "JOHN Q PUBLIC", 3, 0x1234},
      {-1, "316-555-0000", "DELETED CALLER", 1, 7},
      {0, "913-555-1234", "JANE DOE", 1, 8},
      {0, "785-555-9999", "SMITH", 1, 9},
  };
  std::string dir_, old_;
};

TEST_F(Cvtrb, ConvertsKeepsFirstOfDuplicatesAndReportsTheRest) {
  WriteFile(Path("RBDATA.DAT"), OldFile(recs_, 2, 1));
  const std::vector<std::string> want = {
      "\xFE Allocating Memory",
      cvtrb::kTitle,
      "Adding JOHN Q PUBLIC to Data File          ",
      "Adding JANE DOE to Data File          ",
      "Adding SMITH to Data File          ",
      Padded("Adding 913-555-1234 to index # 1"),
      Padded("Adding 913-555-1234 to index # 1"),
      Padded("Adding 785-555-9999 to index # 1"),
      Padded("Adding JOHN Q PUBLIC to index # 2"),
      Padded("Adding SMITH to index # 2"),
  };
  EXPECT_EQ(Run(), want);
  EXPECT_FALSE(FileExists(Path("RBDATA.SAV")));

  const auto dat = ReadFileBytes(Path("RBDATA.DAT"));
  ASSERT_EQ(dat.size(), 4u * 61u);  // header + 3 copied records
  const uint8_t* a = dat.data() + 61;
  std::string expectA(61, '\0');
  PutStr(expectA, 8, "913-555-1234");
  PutStr(expectA, 21, "JOHN Q PUBLIC");
  expectA[57] = 3;
  expectA[59] = 0x34;
  expectA[60] = 0x12;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), 61), expectA);

  std::string c(61, '\0');
  PutStr(c, 8, "913-555-1234");
  PutStr(c, 21, "JANE DOE");
  c[57] = 1;
  c[59] = 8;
  EXPECT_EQ(ReadText(Path("RBDATA.MSG")),
            "Key " + rb::PhoneKey("913-555-1234") + "\r\nwith the number 1 duplicate!\r\n"
            "Data record - Dump follows\r\n\r\n" + c + "\r\n");

  SetContent got;
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRbdata(dir_, &got, &problems)) << ::testing::PrintToString(problems);
  SetContent model;
  for (const OldRec* r : {&recs_[0], &recs_[3]}) {
    std::string bytes(61, '\0');
    PutStr(bytes, 8, r->phone);
    PutStr(bytes, 21, r->name);
    bytes[57] = static_cast<char>(r->count);
    bytes[59] = static_cast<char>(r->date);
    bytes[60] = static_cast<char>(r->date >> 8);
    model.records.insert(bytes.substr(4));
    model.keys[0].emplace(rb::PhoneKey(r->phone), bytes.substr(4));
    model.keys[1].emplace(rb::NameKey(r->name), bytes.substr(4));
  }
  EXPECT_TRUE(got == model);
}

TEST_F(Cvtrb, ContinuesFromALeftoverSavFile) {
  // A run stopped in the copy phase: the old data is in RBDATA.SAV and a
  // half-built RBDATA.DAT (modified mark set) is beside it.
  WriteFile(Path("RBDATA.SAV"), OldFile(recs_, 2, 1));
  std::string partial(61, '\0');
  Put32(partial, 12, 61);
  partial[20] = 1;
  WriteFile(Path("RBDATA.DAT"), partial);
  const auto lines = Run();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("to Data File") != std::string::npos; }),
            3);
  EXPECT_FALSE(FileExists(Path("RBDATA.SAV")));
  SetContent got;
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckRbdata(dir_, &got, &problems)) << ::testing::PrintToString(problems);
  EXPECT_EQ(got.records.size(), 2u);
}

TEST_F(Cvtrb, HeaderOnlyGivesAnEmptyValidSet) {
  WriteFile(Path("RBDATA.DAT"), OldFile({}, -1, 0));
  Run();
  SetContent got;
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckRbdata(dir_, &got, &problems)) << ::testing::PrintToString(problems);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(ReadFileBytes(Path("RBDATA.IX")).size(), 3732u);
  EXPECT_FALSE(FileExists(Path("RBDATA.MSG")));
}

TEST_F(Cvtrb, AlreadyConvertedFileIsLeftUntouched) {
  (void)isam::ReservePageCache(0);
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::CreateFileSet(fs, "RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                     rb::RbdataKeySpecs())));
  rb::RBDATAREC r;
  r.PHONENUMBER = "913-555-1234";
  r.NAME = "JOHN SMITH";
  const rb::RbdataBytes b = rb::EncodeRbdata(r);
  isam::RecNo n = 0;
  (void)isam::InsertRecord(fs, n, b.data());
  (void)isam::InsertKey(fs, 1, n, rb::PhoneKey(r.PHONENUMBER));
  (void)isam::InsertKey(fs, 2, n, rb::NameKey(r.NAME));
  (void)isam::CloseFileSet(fs);
  isam::ReleasePageCache();
  const auto before = ReadFileBytes(Path("RBDATA.DAT"));
  const auto lines = Run();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), cvtrb::kAlreadyConverted);
  EXPECT_EQ(ReadFileBytes(Path("RBDATA.DAT")), before);
  EXPECT_FALSE(FileExists(Path("RBDATA.SAV")));
}

TEST_F(Cvtrb, WithoutRoomForThePageCacheNothingIsTouched) {
  WriteFile(Path("RBDATA.DAT"), OldFile(recs_, 2, 1));
  const auto before = ReadFileBytes(Path("RBDATA.DAT"));
  const uint64_t budget = plat::MemoryBudget();
  plat::SetMemoryBudget(cvtrb::kCacheReserve + 4 * isam::PageBufferBytes());  // room for 4 of 8
  const auto lines = Run(cvtrb::kExitFailed);
  plat::SetMemoryBudget(budget);
  const std::vector<std::string> want = {"\xFE Allocating Memory", "Not Enough Memory"};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(ReadFileBytes(Path("RBDATA.DAT")), before);
  EXPECT_FALSE(FileExists(Path("RBDATA.SAV")));
}

// A failed conversion is no success: exit code 1, and the closing line
// says what the number means.
TEST_F(Cvtrb, NothingToConvertFailsAndSaysWhy) {
  const auto lines = Run(cvtrb::kExitFailed);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::string(cvtrb::kFailed) +
                              "10410 (no RBDATA.DAT or RBDATA.SAV in this directory)");
  EXPECT_EQ(cvtrb::FailureLine(39), std::string(cvtrb::kFailed) + "39 (disk full)");
  EXPECT_EQ(cvtrb::FailureLine(10075),
            std::string(cvtrb::kFailed) + "10075 (a write did not complete: the disk may be full)");
}

// The set a clean conversion of `recs` gives: the active records, of each
// phone number the first, with both keys.
// The record an old one becomes.
rb::RbdataBytes Converted(const OldRec& r) {
  rb::RBDATAREC n;
  n.PHONENUMBER = r.phone;
  n.NAME = r.name;
  n.COUNT = r.count;
  n.DATEVERIFIED = r.date;
  return rb::EncodeRbdata(n);
}

SetContent ConvertedModel(const std::vector<OldRec>& recs) {
  SetContent model;
  std::set<std::string> phones;
  for (const OldRec& r : recs) {
    if (r.status != 0 || !phones.insert(r.phone).second) continue;
    const rb::RbdataBytes b = Converted(r);
    const std::string bytes(reinterpret_cast<const char*>(b.data()) + 4, b.size() - 4);
    model.records.insert(bytes);
    model.keys[0].emplace(rb::PhoneKey(r.phone), bytes);
    model.keys[1].emplace(rb::NameKey(r.name), bytes);
  }
  return model;
}

// Many records with a cache small enough that the keys go in several runs:
// numbers repeated a few records later (the same run) and about a thousand
// records later (an earlier run).  The first of each number is kept, the
// report lists the others in record order, and the screen shows every key
// as it is built, record by record.
TEST_F(Cvtrb, KeysInSeveralRunsKeepTheFirstOfEachNumberInRecordOrder) {
  constexpr int kRecords = 3000;
  const auto phone = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "316-%03d-%04d", i / 1000, i % 1000);
    return std::string(b);
  };
  std::vector<OldRec> recs;
  for (int i = 0; i < kRecords; ++i) {
    const int same = i % 7 == 3 ? i - 3 : (i % 1000 == 999 ? i - 998 : i);
    recs.push_back({0, phone(same), "CALLER " + std::to_string(i), 1, static_cast<uint16_t>(i)});
  }
  WriteFile(Path("RBDATA.DAT"), OldFile(recs, -1, 0));
  const uint64_t budget = plat::MemoryBudget();
  plat::SetMemoryBudget(cvtrb::kCacheReserve + 40 * isam::PageBufferBytes());
  const std::vector<std::string> lines = Run();
  plat::SetMemoryBudget(budget);

  std::vector<std::string> want = {"\xFE Allocating Memory", cvtrb::kTitle};
  for (const OldRec& r : recs) want.push_back("Adding " + r.name + " to Data File          ");
  for (const OldRec& r : recs) want.push_back(Padded("Adding " + r.phone + " to index # 1"));
  std::set<std::string> seen;
  std::string report;
  for (const OldRec& r : recs) {
    if (seen.insert(r.phone).second) continue;
    const rb::RbdataBytes b = Converted(r);
    report += "Key " + rb::PhoneKey(r.phone) + "\r\nwith the number 1 duplicate!\r\n" +
              "Data record - Dump follows\r\n\r\n" +
              std::string(reinterpret_cast<const char*>(b.data()), b.size()) + "\r\n";
  }
  seen.clear();
  for (const OldRec& r : recs)
    if (seen.insert(r.phone).second) want.push_back(Padded("Adding " + r.name + " to index # 2"));
  EXPECT_EQ(lines, want);
  EXPECT_EQ(ReadText(Path("RBDATA.MSG")), report);
  SetContent got;
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckRbdata(dir_, &got, &problems)) << ::testing::PrintToString(problems);
  EXPECT_TRUE(got == ConvertedModel(recs));
}

// A conversion stopped or failing at its n-th write, for every n, then run
// again: the second run finishes the job whatever the first left (the old
// data in RBDATA.SAV, a new data file with its keys missing or half built,
// duplicates still active), so the set is sound, holds exactly what a clean
// conversion gives, and RBDATA.MSG lists the dropped duplicate.
class CvtrbStopped : public Cvtrb, public ::testing::WithParamInterface<const char*> {};

TEST_P(CvtrbStopped, ARerunFinishesTheRebuild) {
  std::vector<OldRec> recs = recs_;
  recs.push_back({0, "316-555-4444", "MARY ANN JONES", 1, 10});
  recs.push_back({0, "785-555-9999", "SECOND SMITH", 1, 11});  // key 1 duplicate
  const std::string old = OldFile(recs, 2, 1);
  const SetContent want = ConvertedModel(recs);
  const std::string dupRecord = [] {
    rb::RBDATAREC n;
    n.PHONENUMBER = "785-555-9999";
    n.NAME = "SECOND SMITH";
    n.COUNT = 1;
    n.DATEVERIFIED = 11;
    const rb::RbdataBytes b = rb::EncodeRbdata(n);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }();
  bool reachedEnd = false;
  for (uint64_t n = 1; n <= 400 && !reachedEnd; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    const std::string run = dir_ + "/run" + std::to_string(n);
    std::filesystem::create_directory(run);
    WriteFile(run + "/RBDATA.DAT", old);
    {
      auto w = StartStation(1, kNetOff);
      const auto reply = Words(w->Send("cvtrb " + run + " " + GetParam() + " " + std::to_string(n)));
      reachedEnd = reply.size() == 2 && std::stoull(reply[1]) < n;
      w->Send("exit 0");
    }
    ASSERT_EQ(chdir(run.c_str()), 0);
    Run();
    SetContent got;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckRbdata(run, &got, &problems)) << ::testing::PrintToString(problems);
    EXPECT_TRUE(got == want) << got.records.size() << " records";
    EXPECT_FALSE(FileExists(run + "/RBDATA.SAV"));
    EXPECT_NE(ReadText(run + "/RBDATA.MSG").find(dupRecord), std::string::npos);
    (void)isam::ReservePageCache(0);
    isam::FileSet fs = nullptr;
    bool markSet = true;
    ASSERT_TRUE(Ok(isam::OpenFileSetReadOnly(fs, run + "/RBDATA", &markSet)));
    EXPECT_FALSE(markSet);
    EXPECT_EQ(rb::CheckFileSetAndKeys(fs), std::vector<std::string>{});
    (void)isam::CloseFileSet(fs);
    isam::ReleasePageCache();
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(reachedEnd) << "the sweep never ran past the last write";
}

INSTANTIATE_TEST_SUITE_P(Faults, CvtrbStopped, ::testing::Values("kill", "torn", "fail"));

}  // namespace
}  // namespace rbtest
