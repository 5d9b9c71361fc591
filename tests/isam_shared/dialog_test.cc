// The dialog file's slot arithmetic and publishing, on a plain file.
#include <gtest/gtest.h>

#include <fstream>

#include "isam/shared/dialog.h"
#include "isam/engine.h"
#include "isam/io.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "peer.h"
#include "station.h"

namespace rbtest {
namespace {

TEST(DialogSlots, SlotSizeHoldsEveryHeaderBitAndTheChangeBit) {
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 1}, {2, 1}, {6, 1}, {7, 2}, {15, 3}, {100, 13}};
  for (const auto& [keys, size] : cases) EXPECT_EQ(isam::SlotSizeFor(keys), size) << keys;
}

class DialogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("dia");
    slot_.name = dir_ + "/SET.DIA";
    isam::Begin();
    bool created = false;
    ASSERT_TRUE(isam::CreateDialogFile(slot_.name, &created));
    ASSERT_TRUE(created);
    ASSERT_TRUE(isam::IoOpen(slot_, plat::kModeCompatRW));
  }
  void TearDown() override {
    isam::IoClose(slot_);
    RemoveTree(dir_);
  }
  std::string dir_;
  isam::FileSlot slot_;
};

TEST_F(DialogFile, PublishOrsIntoOthersZeroesOwnAndMarksClean) {
  // 100 keys: 13-byte slots, 51 of them, so two chunks of whole slots.
  const isam::DialogGeometry g = isam::MakeGeometry(100, 50, 3);
  const uint64_t writes = plat::testing::WriteCount();
  ASSERT_TRUE(isam::Publish(slot_, g, isam::AllBits(g)));
  EXPECT_EQ(plat::testing::WriteCount() - writes, 2u);  // 38 slots, then 13
  isam::SlotBits b = isam::NoBits(g);
  isam::SetBit(b, 0);
  isam::SetBit(b, 101);
  // Own slot taken in, then a publish of two bits by another station.
  ASSERT_TRUE(isam::ZeroOwnSlot(slot_, isam::MakeGeometry(100, 50, 7)));
  ASSERT_TRUE(isam::Publish(slot_, isam::MakeGeometry(100, 50, 9), b));
  const std::vector<uint8_t> d = ReadFileBytes(slot_.name);
  ASSERT_EQ(d.size(), 3u + 51u * 13u);
  EXPECT_EQ(d[1] | (d[2] << 8), 2000);
  auto slot = [&](int s) { return std::vector<uint8_t>(d.begin() + 3 + s * 13, d.begin() + 3 + (s + 1) * 13); };
  std::vector<uint8_t> seven(13, 0);
  seven[0] = 0x01;
  seven[12] = 0x20;  // bit 101
  EXPECT_EQ(slot(7), seven);
  EXPECT_EQ(slot(9), std::vector<uint8_t>(13, 0));
  EXPECT_EQ(slot(3), seven);  // zeroed by its own publish, then the two bits
  EXPECT_EQ(slot(50), std::vector<uint8_t>(13, 0xFF));
  bool clean = false;
  isam::SlotBits mine;
  ASSERT_TRUE(isam::ReadMarkerAndSlot(slot_, isam::MakeGeometry(100, 50, 7), &clean, &mine));
  EXPECT_TRUE(clean);
  EXPECT_EQ(mine, seven);
}

// Two stations opening a new set at once both find no dialog file; the one
// that creates it second must leave the first one's file as it is (before,
// its create emptied the marker and slots the first had published).
TEST_F(DialogFile, ASecondCreateLeavesAPublishedFileAlone) {
  const isam::DialogGeometry g = isam::MakeGeometry(2, 10, 1);
  ASSERT_TRUE(isam::Publish(slot_, g, isam::AllBits(g)));
  const std::vector<uint8_t> published = ReadFileBytes(slot_.name);
  bool created = true;
  ASSERT_TRUE(isam::CreateDialogFile(slot_.name, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadFileBytes(slot_.name), published);
}

// A slot that goes without IoClose (an early return) closes its file, and
// the lock held through it goes with it.
TEST_F(DialogFile, ASlotThatGoesReleasesItsLock) {
  {
    isam::FileSlot other;
    other.name = slot_.name;
    ASSERT_TRUE(isam::IoOpen(other, plat::kModeCompatRW));
    ASSERT_EQ(plat::DosLock(other.handle(), 0, 1), plat::kDosOk);
    EXPECT_NE(plat::DosLock(slot_.handle(), 0, 1), plat::kDosOk);
  }
  EXPECT_EQ(plat::DosLock(slot_.handle(), 0, 1), plat::kDosOk);
  EXPECT_EQ(plat::DosUnlock(slot_.handle(), 0, 1), plat::kDosOk);
}

TEST_F(DialogFile, InspectTellsCleanFromPending) {
  isam::DialogInfo i = isam::InspectDialog(slot_.name);
  EXPECT_TRUE(i.exists);
  EXPECT_TRUE(i.journalPending);  // a new file holds only the writer byte
  const isam::DialogGeometry g = isam::MakeGeometry(2, 50, 1);
  ASSERT_TRUE(isam::Publish(slot_, g, isam::AllBits(g)));
  i = isam::InspectDialog(slot_.name);
  EXPECT_TRUE(i.clean);
  EXPECT_FALSE(i.journalPending);
  ASSERT_TRUE(isam::CutToWriterByte(slot_));
  EXPECT_EQ(ReadFileBytes(slot_.name).size(), 1u);
  EXPECT_FALSE(isam::InspectDialog(dir_ + "/NONE.DIA").exists);
}

}  // namespace
}  // namespace rbtest
