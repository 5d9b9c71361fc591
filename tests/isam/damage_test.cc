// Damaged files are outside input: every kind of damage gives the fatal
// error 10010 (or the header errors 10060/10120), never a crash or a hang,
// and the checker names it.
#include <functional>

#include "isam/errors.h"
#include "isam/fileset.h"
#include "platform/le_bytes.h"
#include "isam_fixture.h"

namespace rbtest {
namespace {

constexpr size_t kRow = 62 * 13 + 6;  // one key of length 4
using Bytes = std::vector<uint8_t>;

void Set32(Bytes& b, size_t at, int32_t v) { plat::le::PutI32(&b[at], v); }
int32_t Get32(const Bytes& b, size_t at) { return plat::le::GetI32(&b[at]); }

struct Damage {
  const char* what;
  std::function<void(Bytes& data, Bytes& index)> apply;
  uint16_t error;  // from the open, or else from a full walk
};

class DamageTest : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    isam::FileSet fs = Create(Keys({{4, 0}}), 1, 21);
    Bytes rec(21, 0);
    for (uint16_t i = 1; i <= 300; ++i) {
      isam::RecNo n = 0;
      (void)isam::InsertRecord(fs, n, rec.data());
      (void)isam::InsertKey(fs, 1, n, isam::WordToKey(i));
    }
    (void)isam::RemoveRecord(fs, 300);
    (void)isam::RemoveKey(fs, 1, 300, isam::WordToKey(300));
    isam::Status removed;
    for (uint16_t i = 1; i <= 40; ++i) removed = isam::RemoveKey(fs, 1, i, isam::WordToKey(i));
    ASSERT_TRUE(Ok(removed));
    (void)isam::CloseFileSet(fs);
    data_ = ReadFile(File("RBDATA.DAT"));
    index_ = ReadFile(File("RBDATA.IX"));
    root_ = static_cast<size_t>(Get32(index_, 16));
    ASSERT_GT(root_, 0u);
  }

  // Opens the damaged set, walks it both ways, looks keys up, adds and
  // removes; returns the first error.
  uint16_t Exercise() {
    isam::FileSet fs = nullptr;
    if (const isam::Status opened = isam::OpenFileSet(fs, Name()); !opened.Ok())
      return opened.Error();
    uint16_t first = 0;
    auto note = [&](isam::Status s) {
      if (first == 0 && s.Class() == isam::ErrorClass::kFatal) first = s.Error();
    };
    // A walk of up to 1000 steps; the status it ended with.
    auto walk = [&](auto step) {
      isam::Status s = isam::ResetCursor(fs, 1);
      for (int i = 0; i < 1000 && s.Ok(); ++i) s = step();
      return s;
    };
    isam::RecNo n = 0;
    std::string k;
    note(walk([&] { return isam::StepNext(fs, 1, n, k); }));
    note(walk([&] { return isam::StepPrev(fs, 1, n, k); }));
    for (uint16_t i = 1; i < 300 && first == 0; i += 7) {
      note(isam::FindExact(fs, 1, n, isam::WordToKey(i)));
      bool present = false;
      note(isam::KeyPresent(fs, 1, i, isam::WordToKey(i), present));
    }
    Bytes rec(21, 0);
    for (uint16_t i = 400; i < 500 && first == 0; ++i) {
      note(isam::InsertRecord(fs, n, rec.data()));
      note(isam::InsertKey(fs, 1, n, isam::WordToKey(i)));
    }
    for (uint16_t i = 41; i < 300 && first == 0; i += 3)
      note(isam::RemoveKey(fs, 1, i, isam::WordToKey(i)));
    (void)isam::CheckFileSet(fs);
    (void)isam::CloseFileSet(fs);
    return first;
  }

  std::vector<std::string> Problems() {
    isam::FileSet fs = nullptr;
    bool mark = false;
    if (const isam::Status opened = isam::OpenFileSetReadOnly(fs, Name(), &mark); !opened.Ok())
      return {"cannot open: " + std::to_string(opened.Error())};
    std::vector<std::string> p = isam::CheckFileSet(fs);
    (void)isam::CloseFileSet(fs);
    return p;
  }

  Bytes data_, index_;
  size_t root_ = 0;
};

TEST_F(DamageTest, EveryKindOfDamageIsFatalAndNamedByTheChecker) {
  const auto child = [this](Bytes& ix) { return static_cast<size_t>(Get32(ix, root_ * kRow + 2)); };
  const Damage cases[] = {
      {"item count above 62", [&](Bytes&, Bytes& ix) { ix[root_ * kRow] = 63; }, 10010},
      {"leaf item count above 62", [&](Bytes&, Bytes& ix) { ix[child(ix) * kRow] = 200; }, 10010},
      {"child beyond the file", [&](Bytes&, Bytes& ix) { Set32(ix, root_ * kRow + 2, 9999); }, 10010},
      {"child cycle to the root",
       [&](Bytes&, Bytes& ix) { Set32(ix, child(ix) * kRow + 2, static_cast<int32_t>(root_)); },
       10010},
      {"key length byte above 4", [&](Bytes&, Bytes& ix) { ix[root_ * kRow + 6 + 8] = 9; }, 10010},
      {"root beyond allocated", [&](Bytes&, Bytes& ix) { Set32(ix, 16, 500); }, 10010},
      {"allocated pages beyond the file", [&](Bytes&, Bytes& ix) { Set32(ix, 8, 5000); }, 10010},
      {"page size of no key length", [&](Bytes&, Bytes& ix) { Set32(ix, 12, 813); }, 10120},
      {"record length below 21", [&](Bytes& d, Bytes&) { Set32(d, 12, 5); }, 10010},
      {"key count above 100", [&](Bytes& d, Bytes&) { d[16] = 150; }, 10060},
      {"records beyond the file", [&](Bytes& d, Bytes&) { Set32(d, 8, 100000); }, 10010},
      {"free record beyond allocated", [&](Bytes& d, Bytes&) { Set32(d, 0, 100000); }, 10010},
      {"free chain pointing at itself",
       [&](Bytes& d, Bytes&) { Set32(d, 300 * 21, 300); }, 10010},
      {"page free chain beyond allocated", [&](Bytes&, Bytes& ix) { Set32(ix, 0, 77777); }, 10010},
      {"leaf child in an inner page",
       [&](Bytes&, Bytes& ix) { Set32(ix, root_ * kRow + 6 + 4, 0); }, 10010},
  };
  for (const Damage& c : cases) {
    Bytes d = data_, ix = index_;
    c.apply(d, ix);
    WriteFile(File("RBDATA.DAT"), d);
    WriteFile(File("RBDATA.IX"), ix);
    EXPECT_FALSE(Problems().empty()) << c.what;
    EXPECT_EQ(Exercise(), c.error) << c.what;
  }
}

TEST_F(DamageTest, CheckerNamesChainCyclesAndBadCounts) {
  Bytes d = data_;
  // Records 1..3 removed in a cycle 1 -> 2 -> 1 under a chain head of 1.
  Set32(d, 0, 1);
  Set32(d, 4, 2);
  Set32(d, 21, 2);
  Set32(d, 42, 1);
  WriteFile(File("RBDATA.DAT"), d);
  const std::vector<std::string> p = Problems();
  bool cycle = false;
  for (const std::string& s : p) cycle |= s.find("cycle") != std::string::npos;
  EXPECT_TRUE(cycle);
  Bytes ix = index_;
  Set32(ix, 22, 12345);  // stored key count
  WriteFile(File("RBDATA.DAT"), data_);
  WriteFile(File("RBDATA.IX"), ix);
  ASSERT_EQ(Problems().size(), 1u);
  EXPECT_NE(Problems()[0].find("key count"), std::string::npos);
}

// A page free chain that runs back to its head hands out a page of the tree
// once its count is spent (a leaf's first bytes, read from the disk, look
// like a link); the allocation after that refuses instead of reusing it, and
// the tree stays sound.
TEST_F(DamageTest, PageChainCycleStopsAllocationOnceItsCountIsSpent) {
  isam::FileSet fs = Create(Keys({{4, 0}}), 1, 21);
  AddRecords(fs, 10);
  for (uint16_t i = 1; i <= 4000; ++i) (void)isam::InsertKey(fs, 1, 1, isam::WordToKey(i));
  isam::Status removed;
  for (uint16_t i = 1; i <= 400; ++i) removed = isam::RemoveKey(fs, 1, 1, isam::WordToKey(i));
  ASSERT_TRUE(Ok(removed));
  ASSERT_GE(fs->D(1).freeCount, 2);
  ASSERT_GE(fs->D(1).allocated, 62);  // a leaf's count names a page
  (void)isam::CloseFileSet(fs);
  Bytes ix = ReadFile(File("RBDATA.IX"));
  const int32_t head = Get32(ix, 0);
  int32_t last = head;
  while (Get32(ix, static_cast<size_t>(last) * kRow) != -1)
    last = Get32(ix, static_cast<size_t>(last) * kRow);
  Set32(ix, static_cast<size_t>(last) * kRow, head);
  WriteFile(File("RBDATA.IX"), ix);
  // One key per open, so pages off the path come from the disk.
  uint16_t error = 0;
  for (uint16_t i = 0; i < 3000 && error == 0; ++i) {
    fs = nullptr;
    ASSERT_TRUE(Ok(isam::OpenFileSet(fs, Name())));
    error = isam::InsertKey(fs, 1, 1, isam::WordToKey(static_cast<uint16_t>(4001 + i))).Error();
    (void)isam::CloseFileSet(fs);
  }
  EXPECT_EQ(error, isam::err::kDamaged);
  for (const std::string& p : Problems())
    EXPECT_EQ(p.rfind("key 1: free chain", 0), 0u) << p;  // only the chain is wrong
}

TEST_F(DamageTest, SoundSetHasNoProblems) {
  EXPECT_TRUE(Problems().empty());
  EXPECT_EQ(Exercise(), 0);
}

}  // namespace
}  // namespace rbtest
