// Variable-length records: the section chain as the BBS reads it.
#include <gtest/gtest.h>

#include <vector>

#include "isam/engine.h"
#include "isam/shared/shared.h"
#include "isam/varrec.h"
#include "platform/le_bytes.h"
#include "peer.h"
#include "station.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

// Writes variable-length records through InsertVarRecord and checks the stored sections they leave
// in a file set of 512-byte records. Each test gets a fresh set without keys and a section buffer
// of the same length. Section reads one stored record, and ReadBack joins the sections by
// following their links. The last two tests cover refusals: a missing or wrong-sized buffer, and a
// shared set that is not locked.
constexpr int32_t kLen = 512;

int32_t Ld32(const uint8_t* p) { return plat::le::GetI32(p); }
int Ld16(const uint8_t* p) { return plat::le::GetU16(p); }

class VarRec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    isam::EngineStart();
    (void)isam::ReservePageCache(0);
  }
  void SetUp() override {
    dir_ = MakeTempDir("varrec");
    isam::KeySpecs keys{};
    ASSERT_TRUE(Ok(isam::CreateFileSet(fs_, dir_ + "/MSG", kLen, 0, keys)));
    ASSERT_TRUE(isam::SetVarRecBuff(kLen));
  }
  void TearDown() override {
    isam::ReleaseVarRecBuff();
    // TearDown runs even when an ASSERT in SetUp has failed, so fs_ can still be null here.
    if (fs_ != nullptr) (void)isam::CloseFileSet(fs_);
    RemoveTree(dir_);
  }
  std::vector<uint8_t> Section(isam::RecNo n) {
    std::vector<uint8_t> s(kLen);
    EXPECT_TRUE(Ok(isam::ReadRecord(fs_, n, s.data())));
    return s;
  }
  // Follows the chain from the first section.
  std::vector<uint8_t> ReadBack(isam::RecNo first, int* sections) {
    std::vector<uint8_t> data;
    *sections = 0;
    // Link 0 ends the chain; the limit of 100 stops the walk if the links form a loop.
    for (isam::RecNo n = first; n != 0 && *sections < 100; ++*sections) {
      const std::vector<uint8_t> s = Section(n);
      // A continuation gives byte 0 to a marker, so its data starts at byte 1. The data length is
      // at byte 506 and the link at 508.
      const std::size_t from = *sections == 0 ? 0 : 1;
      if (*sections > 0) {
        EXPECT_EQ(s[0], 1);
      }
      data.insert(data.end(), s.begin() + static_cast<long>(from),
                  s.begin() + static_cast<long>(from) + Ld16(&s[kLen - 6]));
      n = Ld32(&s[kLen - 4]);
    }
    return data;
  }
  std::string dir_;
  isam::FileSet fs_ = nullptr;
};

TEST_F(VarRec, SectionsHoldTheRecordAndChainInOrder) {
  struct Case {
    uint16_t size;
    int sections;
  };
  // The sizes sit on the section limits: the first section holds 512 - 6 = 506 bytes, a
  // continuation 505. So 506 + 2 * 505 = 1516 fills three, and one byte more needs a fourth.
  for (const Case c : {Case{100, 1}, Case{506, 1}, Case{507, 2}, Case{1516, 3}, Case{1517, 4}}) {
    std::vector<uint8_t> data(c.size);
    // The first four bytes stay 0, the status word of an active record.
    for (std::size_t i = 4; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + c.size);
    isam::RecNo first = 0;
    ASSERT_TRUE(Ok(isam::InsertVarRecord(fs_, first, data.data(), c.size)));
    int sections = 0;
    EXPECT_EQ(ReadBack(first, &sections), data) << c.size;
    EXPECT_EQ(sections, c.sections) << c.size;
  }
}

TEST_F(VarRec, ContinuationsAreAddedLastFirst) {
  std::vector<uint8_t> data(1516, 0x55);
  data[0] = data[1] = data[2] = data[3] = 0;
  isam::RecNo first = 0;
  ASSERT_TRUE(
      Ok(isam::InsertVarRecord(fs_, first, data.data(), static_cast<uint16_t>(data.size()))));
  // Records 1 and 2 are the continuations (the last one added first), 3 the
  // first section.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(Ld32(&Section(3)[kLen - 4]), 2);
  EXPECT_EQ(Ld32(&Section(2)[kLen - 4]), 1);
  EXPECT_EQ(Ld32(&Section(1)[kLen - 4]), 0);
  EXPECT_EQ(Ld16(&Section(1)[kLen - 6]), 505);
  EXPECT_EQ(Ld16(&Section(3)[kLen - 6]), 506);
  // A scan taking status word 0 as active sees only the first section.
  EXPECT_NE(Ld32(Section(1).data()), 0);
  // The marker makes this word nonzero whatever data follows it.
  EXPECT_NE(Ld32(Section(2).data()), 0);
  EXPECT_EQ(Ld32(Section(3).data()), 0);
}

TEST_F(VarRec, NeedsABufferOfTheRecordLength) {
  isam::ReleaseVarRecBuff();
  std::vector<uint8_t> data(10, 0);
  isam::RecNo first = 0;
  EXPECT_EQ(isam::InsertVarRecord(fs_, first, data.data(), 10).Error(), isam::kErrNoVarRecBuff);
  // One byte short of the record length is refused just like no buffer.
  ASSERT_TRUE(isam::SetVarRecBuff(kLen - 1));
  EXPECT_EQ(isam::InsertVarRecord(fs_, first, data.data(), 10).Error(), isam::kErrNoVarRecBuff);
}

TEST_F(VarRec, SharedSetNeedsTheWriteLock) {
  (void)isam::CloseFileSet(fs_);
  isam::SetNetKind(isam::NetKind::NetNone);
  (void)isam::NetStart(false);
  ASSERT_TRUE(Ok(isam::OpenSharedFileSet(fs_, dir_ + "/MSG")));
  // 600 bytes take two sections, 506 + 94.
  std::vector<uint8_t> data(600, 0);
  isam::RecNo first = 0;
  EXPECT_EQ(isam::InsertVarRecord(fs_, first, data.data(), 600).Error(), 10376);
  (void)isam::LockFileSet(fs_);
  EXPECT_TRUE(Ok(isam::InsertVarRecord(fs_, first, data.data(), 600)));
  (void)isam::UnlockFileSet(fs_);
  EXPECT_TRUE(Ok(isam::CloseSharedFileSet(fs_)));
  EXPECT_FALSE(FileExists(dir_ + "/MSG.DIA"));
}

}  // namespace
}  // namespace rbtest
