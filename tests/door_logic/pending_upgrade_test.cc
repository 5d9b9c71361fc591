// The pending-upgrade record: what it keeps comes back whole, a record cut
// short at any byte (a run killed while it was first written) is never
// taken for one, and the state byte is rewritten in place without spoiling
// the rest.
#include <gtest/gtest.h>

#include <string>

#include "door/bbs/pending_upgrade.h"
#include "platform/dos_file.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

// The values are chosen so that a field lost, shortened or swapped on the way shows up. The state
// keeps its default, which the marking test changes later.
door::PendingUpgrade Sample() {
  door::PendingUpgrade p;
  p.storeNumber = true;
  p.changeUser = true;
  p.replaceUserInfo = true;
  p.mailSysop = true;
  p.USERNAME = "JOHN Q PUBLIC";
  p.PHONENUM = "913-555-1234";
  // The two bytes differ and the top bit is set, so a swapped or sign-extended date would not
  // compare equal.
  p.dateVerified = 0xBEEF;
  p.userSet = "C:\\WC30\\ALLUSERS";
  // Too large for 16 bits: cut to a word, 70000 would come back as 4464.
  p.recNo = 70000;
  p.before.assign(1024, 0x11);
  p.after = p.before;
  // One differing byte is enough to tell before from after if the two images were exchanged.
  p.after[804] = 0x22;
  p.keyNo = 3;
  p.keyBefore = std::string("\x11\x11", 2);
  p.keyAfter = std::string("\x11\x22", 2);
  // The length does not fit in one byte (300 would become 44), and 0x1A is the DOS end-of-file
  // mark, which a text-mode read would stop at.
  p.message.assign(300, 0x1A);
  p.messageDir = "C:\\WC30\\MSGS\\";
  return p;
}

// Compares field by field so that a failure names the field. A field added to the record needs a
// line here and a telling value in Sample.
void ExpectSame(const door::PendingUpgrade& a, const door::PendingUpgrade& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.storeNumber, b.storeNumber);
  EXPECT_EQ(a.changeUser, b.changeUser);
  EXPECT_EQ(a.replaceUserInfo, b.replaceUserInfo);
  EXPECT_EQ(a.mailSysop, b.mailSysop);
  EXPECT_EQ(a.USERNAME, b.USERNAME);
  EXPECT_EQ(a.PHONENUM, b.PHONENUM);
  EXPECT_EQ(a.dateVerified, b.dateVerified);
  EXPECT_EQ(a.userSet, b.userSet);
  EXPECT_EQ(a.recNo, b.recNo);
  EXPECT_EQ(a.before, b.before);
  EXPECT_EQ(a.after, b.after);
  EXPECT_EQ(a.keyNo, b.keyNo);
  EXPECT_EQ(a.keyBefore, b.keyBefore);
  EXPECT_EQ(a.keyAfter, b.keyAfter);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.messageDir, b.messageDir);
}

TEST(PendingUpgrade, ComesBackWholeAndNoShortRecordPassesForOne) {
  const door::PendingUpgrade p = Sample();
  const std::string bytes = door::EncodePendingUpgrade(p);
  door::PendingUpgrade back;
  ASSERT_TRUE(door::DecodePendingUpgrade(bytes, &back));
  ExpectSame(back, p);
  // Tries each proper prefix, from the empty string to one byte short of the whole record.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    door::PendingUpgrade q;
    EXPECT_FALSE(door::DecodePendingUpgrade(bytes.substr(0, cut), &q)) << cut;
  }
  // One byte changed anywhere but in the state byte: not a record.
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{12}, std::size_t{30},
                         bytes.size() - 1}) {
    std::string spoilt = bytes;
    // Flipping one bit guarantees a changed byte whatever value stood there.
    spoilt[at] = static_cast<char>(spoilt[at] ^ 0x40);
    door::PendingUpgrade q;
    EXPECT_FALSE(door::DecodePendingUpgrade(spoilt, &q)) << at;
  }
}

TEST(PendingUpgrade, TheFileIsWrittenMarkedReadAndRemoved) {
  rbtest::TempDir dir;
  // The node number becomes the extension, so node 7 gets RBPEND.7 and nodes sharing a directory
  // keep separate records.
  const std::string name = door::PendingUpgradeName(dir.path() + "/", 7);
  EXPECT_EQ(name.substr(name.size() - 8), "RBPEND.7");
  door::PendingUpgrade got;
  plat::DosErr err = plat::kDosOk;
  // No file is an ordinary answer, kNone, distinct from the kUnreadable expected below for half a
  // record.
  EXPECT_EQ(door::ReadPendingUpgrade(name, &got, &err), door::PendingRead::kNone);
  const door::PendingUpgrade p = Sample();
  ASSERT_EQ(door::WritePendingUpgrade(name, p), plat::kDosOk);
  ASSERT_EQ(door::MarkPendingUpgrade(name, door::kPendingCommitted), plat::kDosOk);
  ASSERT_EQ(door::ReadPendingUpgrade(name, &got, &err), door::PendingRead::kRead);
  // Only the state may differ from what was written, which shows that marking left the other
  // fields alone.
  door::PendingUpgrade committed = p;
  committed.state = door::kPendingCommitted;
  ExpectSame(got, committed);
  // What a run killed while writing the record leaves.
  std::string bytes;
  ASSERT_EQ(plat::DosReadWholeFile(name, &bytes), plat::kDosOk);
  // The append would otherwise add half a record behind the whole one, so the file must go first.
  ASSERT_EQ(plat::DosDelete(name), plat::kDosOk);
  ASSERT_EQ(plat::DosAppendFile(name, bytes.substr(0, bytes.size() / 2)), plat::kDosOk);
  EXPECT_EQ(door::ReadPendingUpgrade(name, &got, &err), door::PendingRead::kUnreadable);
  // Removal does not depend on the record being readable.
  EXPECT_EQ(door::RemovePendingUpgrade(name), plat::kDosOk);
  EXPECT_EQ(door::RemovePendingUpgrade(name), plat::kDosOk) << "already gone is fine";
  EXPECT_EQ(door::ReadPendingUpgrade(name, &got, &err), door::PendingRead::kNone);
}

}  // namespace
}  // namespace rbtest
