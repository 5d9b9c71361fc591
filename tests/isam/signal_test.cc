// A terminating signal (the BBS's SIGTERM for a door whose caller dropped)
// that arrives in the middle of an operation must not cut it in two: the
// exit chain closes the set after the whole operation, so what the next
// program opens is sound.  The sweep sends the signal inside every write of
// a run of record removals; a removal cut after the record's link was
// written but before the header took it would leave the record neither
// active nor on the free chain.
#include <signal.h>
#include <unistd.h>

#include "isam_fixture.h"
#include "platform/dos_fault.h"
#include "platform/le_bytes.h"
#include "platform/process.h"
#include "tests/support/child_process.h"

namespace rbtest {
namespace {

constexpr int kRecords = 60;
constexpr int32_t kLength = 21;  // the shortest record

class SignalTest : public IsamTest {
 protected:
  // In a child: open the set, arm the signal at the n-th write, remove every
  // other record, close.  Returns how the child ended.
  rbtest::ChildResult RunRemovals(uint64_t n) {
    return rbtest::RunChild([&] {
      plat::ProcessStart(0, nullptr);
      isam::EngineStart();
      isam::FileSet fs = nullptr;
      if (!isam::OpenFileSet(fs, Name()).Ok()) _exit(3);
      plat::testing::SignalAtNthWrite(n, SIGTERM);
      for (isam::RecNo r = 1; r <= kRecords; r += 2) {
        if (!isam::RemoveRecord(fs, r).Ok()) _exit(4);
      }
      (void)isam::CloseFileSet(fs);
    });
  }

  // Every record 1..allocated is active (status word 0) or on the free
  // chain, exactly once, and the header's counts agree.
  void ExpectRecordsAccountedFor(isam::FileSet fs, uint64_t n) {
    isam::FileSetInfo info;
    ASSERT_TRUE(Ok(isam::DescribeFileSet(fs, info)));
    std::vector<int> onChain(static_cast<size_t>(info.allocated) + 1, 0);
    int32_t chain = 0;
    std::vector<uint8_t> rec(kLength);
    for (isam::RecNo r = info.firstFree; r != -1 && chain <= info.allocated; ++chain) {
      ASSERT_TRUE(r >= 1 && r <= info.allocated) << "write " << n << ": link " << r;
      ++onChain[static_cast<size_t>(r)];
      (void)isam::ReadRecord(fs, r, rec.data());
      r = plat::le::GetI32(rec.data());
    }
    EXPECT_EQ(chain, info.freeCount) << "write " << n;
    for (isam::RecNo r = 1; r <= info.allocated; ++r) {
      (void)isam::ReadRecord(fs, r, rec.data());
      const int32_t status = plat::le::GetI32(rec.data());
      const bool active = status == 0;
      EXPECT_EQ(active ? 1 : 0, 1 - onChain[static_cast<size_t>(r)])
          << "write " << n << ": record " << r << (active ? " active and free" : " lost");
    }
  }
};

TEST_F(SignalTest, ASignalInsideAnyWriteLeavesWholeRemovals) {
  isam::FileSet fs = Create(Keys({}), 0, kLength);
  AddRecords(fs, kRecords);
  (void)isam::CloseFileSet(fs);
  const std::vector<uint8_t> dat = ReadFile(File("RBDATA.DAT"));

  int signalled = 0;
  for (uint64_t n = 1;; ++n) {
    WriteFile(File("RBDATA.DAT"), dat);
    const rbtest::ChildResult child = RunRemovals(n);
    ASSERT_TRUE(child.exited) << "write " << n << ": signal " << child.code;
    if (child.code == 0) break;  // the run ended before the n-th write
    ASSERT_EQ(child.code, 128 + SIGTERM) << "write " << n << ": " << child.err;
    ++signalled;

    ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name()))) << "write " << n;
    ExpectRecordsAccountedFor(fs, n);
    ExpectSound(fs);
    (void)isam::CloseFileSet(fs);
    if (HasFailure()) break;
  }
  EXPECT_GE(signalled, kRecords / 2);  // at least one write per removal
}

}  // namespace
}  // namespace rbtest
