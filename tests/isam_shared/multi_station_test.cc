// Several stations (worker processes) on one RBDATA set with the network
// on: exclusion of writers, readers and writers, what a reader sees after a
// writer's unlock, the dialog file and its lock regions byte by byte, and
// the end of a station by signal or exit with its lock held.
#include <signal.h>
#include <string.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/rbdata.h"
#include "isam/shared/dialog.h"
#include "platform/dos_file.h"
#include "set_checker.h"
#include "station.h"
#include "tests/support/child_process.h"

namespace rbtest {
namespace {

constexpr int kLockHeld = 10330;
constexpr int kOpenShared = 10355;
constexpr int kCommitFailed = 10150;
constexpr uint16_t kClean = 2000;
// RBDATA: 2 keys -> slot size 1; 50 stations + slot 0.
constexpr std::size_t kDialogSize = 3 + 51;

class MultiStation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("mu");
    set_ = dir_ + "/RBDATA";
  }
  void TearDown() override { RemoveTree(dir_); }

  // A station with the set open (created by the first one).
  std::unique_ptr<Peer> Open(int station, const std::string& how = "open") {
    auto p = StartStation(station);
    EXPECT_EQ(ErrorOf(p->Send(how + " " + set_)), 0) << "station " << station;
    return p;
  }
  std::unique_ptr<Peer> Create(int station) {
    auto p = StartStation(station);
    EXPECT_EQ(ErrorOf(p->Send("create " + set_)), 0);
    return p;
  }
  // Record and both keys, inside a held write lock.
  static void Add(Peer& p, const std::string& phone, const std::string& name) {
    const auto r = Words(p.Send("insrec " + phone + " " + name));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0], "0");
    ASSERT_EQ(ErrorOf(p.Send("inskey 1 " + r[1] + " " + phone + " " + name)), 0);
    ASSERT_EQ(ErrorOf(p.Send("inskey 2 " + r[1] + " " + phone + " " + name)), 0);
  }
  std::vector<uint8_t> Dialog() const { return ReadFileBytes(dir_ + "/RBDATA.DIA"); }
  // What the set holds now; a set the checker finds at fault fails the test.
  SetContent CheckedContent() const {
    SetContent c;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckRbdata(dir_, &c, &problems)) << ::testing::PrintToString(problems);
    return c;
  }
  // On the station that created the set: reopened journaled, and killed at
  // the record write of its first insert (the insert's writes: the dialog
  // file cut to its writer byte, as the header entry is shorter than its
  // marker and slots, the header entry, then the record), so the journal
  // holds the header entry.
  void KillInFirstJournaledInsert(Peer& p) const {
    ASSERT_EQ(ErrorOf(p.Send("close")), 0);
    ASSERT_EQ(ErrorOf(p.Send("openj " + set_)), 0);
    ASSERT_EQ(ErrorOf(p.Send("lock")), 0);
    p.Send("killat 3 0");
    EXPECT_EQ(p.Send("insrec 913-555-0001 X"), "");
  }
  // On a station with the new set open: two callers, the second's keys
  // removed, and the set reopened journaled and write-locked, so that
  // "rmrec 2" is the change a test interrupts.
  void PrepareSecondRecordsRemoval(Peer& p) const {
    ASSERT_EQ(ErrorOf(p.Send("lock")), 0);
    ASSERT_NO_FATAL_FAILURE(Add(p, "913-555-0001", "FIRST_CALLER"));
    ASSERT_NO_FATAL_FAILURE(Add(p, "913-555-0002", "SECOND_CALLER"));
    ASSERT_EQ(ErrorOf(p.Send("rmkey 1 2 913-555-0002 SECOND_CALLER")), 0);
    ASSERT_EQ(ErrorOf(p.Send("rmkey 2 2 913-555-0002 SECOND_CALLER")), 0);
    ASSERT_EQ(ErrorOf(p.Send("unlock")), 0);
    ASSERT_EQ(ErrorOf(p.Send("close")), 0);
    ASSERT_EQ(ErrorOf(p.Send("openj " + set_)), 0);
    ASSERT_EQ(ErrorOf(p.Send("lock")), 0);
  }

  std::string dir_;
  std::string set_;
};

TEST_F(MultiStation, SecondWriterIsRefusedUntilTheFirstUnlocks) {
  auto a = Create(1);
  auto b = Open(2);
  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  EXPECT_EQ(ErrorOf(b->Send("lock")), kLockHeld);
  // A third station cannot even open the set while the writer works.
  auto c = StartStation(3);
  EXPECT_EQ(ErrorOf(c->Send("open " + set_)), kOpenShared);
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(c->Send("open " + set_)), 0);
  EXPECT_EQ(ErrorOf(b->Send("lock")), 0);
  EXPECT_EQ(ErrorOf(c->Send("lock")), kLockHeld);
  EXPECT_EQ(ErrorOf(b->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(c->Send("lock")), 0);
}

TEST_F(MultiStation, ReadLockKeepsWritersOutAndBecomesAWriteLock) {
  auto a = Create(1);
  auto b = Open(2);
  ASSERT_EQ(ErrorOf(b->Send("rlock")), 0);
  EXPECT_EQ(ErrorOf(a->Send("lock")), kLockHeld);
  ASSERT_EQ(ErrorOf(b->Send("lock")), 0);  // read lock -> write lock
  Add(*b, "913-555-0001", "MARY_ANN_SMITH");
  ASSERT_EQ(ErrorOf(b->Send("rlock")), 0);  // write lock -> read lock, published
  EXPECT_EQ(ErrorOf(a->Send("lock")), kLockHeld);
  EXPECT_EQ(b->Send("find 913-555-0001"), "0 1 MARY_ANN_SMITH");
  ASSERT_EQ(ErrorOf(b->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(a->Send("lock")), 0);
  EXPECT_EQ(a->Send("find 913-555-0001"), "0 1 MARY_ANN_SMITH");
}

// With its files on a remote drive a station pushes what a lock period
// wrote to the server before it gives the lock up.  A push that fails is
// reported by the unlock (10150), and the lock goes all the same: kept, it
// would stop every other node.
TEST_F(MultiStation, FailedPushIsReportedAndTheLockStillGoes) {
  auto a = StartStation(1);
  ASSERT_EQ(ErrorOf(a->Send("remote every")), 0);
  ASSERT_EQ(ErrorOf(a->Send("create " + set_)), 0);
  auto b = Open(2);
  for (const char* unlock : {"unlock", "rlock"}) {
    SCOPED_TRACE(unlock);
    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    Add(*a, std::string(unlock) == "unlock" ? "913-555-0001" : "913-555-0002", "MARY_ANN_SMITH");
    ASSERT_EQ(ErrorOf(a->Send("failcommit 1")), 0);
    EXPECT_EQ(ErrorOf(a->Send(unlock)), kCommitFailed);
    if (std::string(unlock) == "rlock") {
      ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
    }
    EXPECT_EQ(ErrorOf(b->Send("lock")), 0);
    EXPECT_EQ(ErrorOf(b->Send("unlock")), 0);
  }
}

TEST_F(MultiStation, ReaderSeesTheWritersChangesOnlyAfterItsUnlock) {
  auto a = Create(1);
  auto b = Open(2, "openj");
  // Fill enough for a two-level phone key, so the reader caches pages.
  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  for (int i = 0; i < 70; ++i) {
    Add(*a, "316-555-" + std::to_string(1000 + i), "CALLER_" + std::to_string(i));
  }
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
  EXPECT_EQ(b->Send("has 316-555-1069"), "0 1");
  EXPECT_EQ(b->Send("has 316-555-2000"), "0 0");
  EXPECT_EQ(b->Send("count 1"), "0 70");

  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  // While the writer holds the set, reads are refused with a retryable error.
  EXPECT_EQ(ErrorOf(b->Send("has 316-555-2000")), 10367);
  EXPECT_EQ(ErrorOf(b->Send("find 316-555-1000")), 10364);
  Add(*a, "316-555-2000", "LATE_CALLER");
  ASSERT_EQ(ErrorOf(a->Send("rmkey 1 1 316-555-1000 CALLER_0")), 0);
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);

  EXPECT_EQ(b->Send("has 316-555-2000"), "0 1");
  EXPECT_EQ(b->Send("has 316-555-1000"), "0 0");
  EXPECT_EQ(b->Send("count 1"), "0 70");
  EXPECT_EQ(b->Send("find 316-555-2000"), "0 71 LATE_CALLER");
}

// A reader keeps the records it read in its cache; a record another station
// rewrote in place (here: its slot removed and taken again) must not come
// from there.  Both the transient read and the read lock refresh.
TEST_F(MultiStation, ReaderSeesARecordAnotherStationRewroteInItsSlot) {
  for (const std::string how : {"find", "rlock"}) {
    SCOPED_TRACE(how);
    RemoveTree(dir_);
    dir_ = MakeTempDir("mu");
    set_ = dir_ + "/RBDATA";
    auto a = Create(1);
    auto b = Open(2);
    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    ASSERT_NO_FATAL_FAILURE(Add(*a, "913-555-0001", "FIRST_CALLER"));
    ASSERT_NO_FATAL_FAILURE(Add(*a, "913-555-0003", "THIRD_CALLER"));
    ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
    EXPECT_EQ(b->Send("find 913-555-0001"), "0 1 FIRST_CALLER");

    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    ASSERT_EQ(ErrorOf(a->Send("rmkey 1 1 913-555-0001 FIRST_CALLER")), 0);
    ASSERT_EQ(ErrorOf(a->Send("rmkey 2 1 913-555-0001 FIRST_CALLER")), 0);
    ASSERT_EQ(ErrorOf(a->Send("rmrec 1")), 0);
    ASSERT_NO_FATAL_FAILURE(Add(*a, "913-555-0002", "SECOND_CALLER"));  // takes slot 1
    ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);

    if (how == "rlock") {
      ASSERT_EQ(ErrorOf(b->Send("rlock")), 0);
    }
    EXPECT_EQ(b->Send("find 913-555-0002"), "0 1 SECOND_CALLER");
    EXPECT_EQ(b->Send("find 913-555-0003"), "0 2 THIRD_CALLER");
    if (how == "rlock") {
      ASSERT_EQ(ErrorOf(b->Send("unlock")), 0);
    }
  }
}

TEST_F(MultiStation, WritesNeedTheWriteLock) {
  auto a = Create(1);
  EXPECT_EQ(ErrorOf(a->Send("insrec 913-555-0001 X")), 10376);
  EXPECT_EQ(ErrorOf(a->Send("inskey 1 1 913-555-0001 X")), 10378);
  EXPECT_EQ(ErrorOf(a->Send("rmkey 1 1 913-555-0001 X")), 10379);
  EXPECT_EQ(ErrorOf(a->Send("rmrec 1")), 10377);
  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  EXPECT_EQ(ErrorOf(a->Send("close")), 10321);
  EXPECT_EQ(ErrorOf(a->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(a->Send("close")), 0);
}

TEST_F(MultiStation, DialogFileAndLockRegionsAreThoseTheBbsUses) {
  auto a = Create(2);
  std::vector<uint8_t> d = Dialog();
  ASSERT_EQ(d.size(), kDialogSize);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1] | (d[2] << 8), kClean);
  for (std::size_t s = 0; s <= 50; ++s) EXPECT_EQ(d[3 + s], s == 2 ? 0 : 0xFF) << s;

  auto b = Open(5);
  ASSERT_EQ(b->Send("has 1"), "0 0");  // station 5 takes in its slot
  EXPECT_EQ(Dialog()[3 + 5], 0);

  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  plat::DosHandle h = plat::kNoHandle;
  ASSERT_EQ(plat::DosOpen(dir_ + "/RBDATA.DIA", plat::kModeRWShared, &h), 0);
  // The writer holds the writer byte and the whole slot area.
  EXPECT_EQ(plat::DosLock(h, 0, 1), plat::kDosLockViolation);
  EXPECT_EQ(plat::DosLock(h, 3 + 7, 1), plat::kDosLockViolation);
  EXPECT_EQ(plat::DosLock(h, 1, 2), 0);  // the marker itself is never locked
  EXPECT_EQ(plat::DosUnlock(h, 1, 2), 0);
  Add(*a, "913-555-0001", "JOHN_Q_PUBLIC");
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);

  // Published: data header (bit 0), both key headers (bits 1, 2) and
  // "anything changed" (bit 3) into every other station's slot.
  d = Dialog();
  ASSERT_EQ(d.size(), kDialogSize);
  EXPECT_EQ(d[1] | (d[2] << 8), kClean);
  EXPECT_EQ(d[3 + 5], 0x0F);
  EXPECT_EQ(d[3 + 2], 0);
  EXPECT_EQ(d[3 + 9], 0xFF);

  // A reader holds only its own slot.
  ASSERT_EQ(ErrorOf(b->Send("rlock")), 0);
  EXPECT_EQ(Dialog()[3 + 5], 0);  // the change was taken in
  EXPECT_EQ(plat::DosLock(h, 3 + 5, 1), plat::kDosLockViolation);
  EXPECT_EQ(plat::DosLock(h, 0, 1), 0);
  EXPECT_EQ(plat::DosUnlock(h, 0, 1), 0);
  EXPECT_EQ(plat::DosLock(h, 3 + 6, 1), 0);
  EXPECT_EQ(plat::DosUnlock(h, 3 + 6, 1), 0);
  plat::DosClose(h);
}

TEST_F(MultiStation, JournalEntryOfAnInterruptedInsertIsByteExact) {
  auto a = Create(1);
  ASSERT_NO_FATAL_FAILURE(KillInFirstJournaledInsert(*a));
  const std::vector<uint8_t> d = Dialog();
  ASSERT_EQ(d.size(), 1u + 34u);
  auto w16 = [&](std::size_t at) { return d[at] | (d[at + 1] << 8); };
  auto w32 = [&](std::size_t at) {
    return static_cast<int32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
                                (static_cast<uint32_t>(d[at + 3]) << 24));
  };
  EXPECT_EQ(w16(1), 1000);        // header entry
  EXPECT_EQ(w16(3), 0);           // of the data file
  EXPECT_EQ(w32(5), -1);          // first free
  EXPECT_EQ(w32(9), 0);           // free count
  EXPECT_EQ(w32(13), 0);          // allocated
  EXPECT_EQ(w32(17), 61);         // record length
  EXPECT_EQ(w32(21), 2);          // key count
  EXPECT_EQ(d[25], 0);            // modified mark
  EXPECT_EQ(w32(31), -2);         // link: no free slot was taken

  // The next station repairs it: nothing of the insert is left.
  auto b = Open(2, "openj");
  EXPECT_EQ(b->Send("count 1"), "0 0");
  EXPECT_EQ(ErrorOf(b->Send("close")), 0);
  const SetContent c = CheckedContent();
  EXPECT_TRUE(c.records.empty());
}

// A journal whose header entry holds values the open would refuse is not
// replayed: every open, journaled or recovering, answers 10180 and leaves
// the data, index and dialog files as they are, so the journal stays for
// the sysop to look at instead of a set that no open accepts (10010).
TEST_F(MultiStation, ReplayRefusesAHeaderTheOpenWouldReject) {
  struct Case {
    const char* what;
    std::size_t at;  // offset in the dialog file of a 32-bit header value
    int32_t value;
  };
  const Case cases[] = {
      {"allocated far past the end of the file", 13, 0x7FFFFFFF},
      {"allocated negative", 13, -5},
      {"free count above allocated", 9, 3},
      {"first free outside the records", 5, 9},
  };
  auto a = Create(1);
  ASSERT_NO_FATAL_FAILURE(KillInFirstJournaledInsert(*a));
  a.reset();
  const std::vector<std::string> files = {"/RBDATA.DAT", "/RBDATA.IX", "/RBDATA.DIA"};
  std::vector<std::vector<uint8_t>> saved;
  for (const std::string& f : files) saved.push_back(ReadFileBytes(dir_ + f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> dia = saved[2];
    for (int i = 0; i < 4; ++i) dia[c.at + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::vector<uint8_t>& bytes = i == 2 ? dia : saved[i];
      std::ofstream(dir_ + files[i], std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (const char* how : {"openj", "openrec", "openj"}) {
      auto b = StartStation(2, std::string(how) == "openrec" ? kNetOff : kNetStation);
      EXPECT_EQ(ErrorOf(b->Send(std::string(how) + " " + set_)), 10180) << how;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(ReadFileBytes(dir_ + files[i]), i == 2 ? dia : saved[i]) << files[i];
    }
  }
}

// isamtool on a set with a pending journal tells so and changes nothing:
// the journal stays for the next station to replay.
TEST_F(MultiStation, IsamtoolShowsAPendingJournalAndLeavesIt) {
  auto a = Create(1);
  ASSERT_NO_FATAL_FAILURE(KillInFirstJournaledInsert(*a));
  const std::vector<std::string> files = {"/RBDATA.DAT", "/RBDATA.IX", "/RBDATA.DIA"};
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& f : files) before.push_back(ReadFileBytes(dir_ + f));

  rbtest::SpawnOptions isamtool;
  isamtool.program = std::string(RB_BINARY_DIR) + "/tools/isamtool/isamtool";
  isamtool.args = {"info", set_};
  const std::string out = rbtest::RunToEnd(isamtool).out;
  EXPECT_NE(out.find("dialog file    " + dir_ + "/RBDATA.DIA, journal pending (34 bytes)\n"),
            std::string::npos)
      << out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(dir_ + files[i]), before[i]) << files[i];
  }
}

TEST_F(MultiStation, StationKilledInsideAJournaledChangeIsUndoneByTheNextReader) {
  auto a = Create(1);
  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  Add(*a, "913-555-0001", "FIRST_CALLER");
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
  ASSERT_EQ(ErrorOf(a->Send("close")), 0);
  ASSERT_EQ(ErrorOf(a->Send("openj " + set_)), 0);
  auto b = Open(2, "openj");
  ASSERT_EQ(b->Send("count 1"), "0 1");

  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  const auto r = Words(a->Send("insrec 913-555-0002 SECOND_CALLER"));
  ASSERT_EQ(r[0], "0");
  // Killed at the second write of the key insert: its journal entries are
  // written, the changed page is half on its way.
  a->Send("killat 3 5");
  EXPECT_EQ(a->Send("inskey 1 " + r[1] + " 913-555-0002 SECOND_CALLER"), "");

  // The reader replays the journal: the record is there, its key is not.
  EXPECT_EQ(b->Send("has 913-555-0002"), "0 0");
  EXPECT_EQ(b->Send("count 1"), "0 1");
  EXPECT_EQ(b->Send("find 913-555-0001"), "0 1 FIRST_CALLER");
  EXPECT_EQ(ErrorOf(b->Send("lock")), 0);
  EXPECT_EQ(ErrorOf(b->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(b->Send("close")), 0);

  const SetContent c = CheckedContent();
  SetContent want;
  ModelInsertRecord(want, "913-555-0001", "FIRST CALLER");
  ModelInsertKey(want, 1, "913-555-0001", "FIRST CALLER");
  ModelInsertKey(want, 2, "913-555-0001", "FIRST CALLER");
  ModelInsertRecord(want, "913-555-0002", "SECOND CALLER");
  EXPECT_EQ(c.records, want.records);
  EXPECT_EQ(c.keys[0], want.keys[0]);
  EXPECT_EQ(c.keys[1], want.keys[1]);
}

// A station that ends with its write lock held (the door's normal end, or
// the BBS's signal when the caller dropped) publishes and releases through
// the exit chain.
constexpr int kNormalExit = 0;
constexpr int kRunTimeError = -1;

class EndWithLockHeld : public MultiStation,
                        public ::testing::WithParamInterface<int> {};

TEST_P(EndWithLockHeld, ExitChainPublishesAndReleases) {
  auto a = Create(1);
  auto b = Open(2);
  ASSERT_EQ(b->Send("has 913-555-0001"), "0 0");
  ASSERT_EQ(a->Send("append 913-555-0001 JOHN_SMITH"), "0 1");  // keeps the lock
  EXPECT_EQ(ErrorOf(b->Send("lock")), kLockHeld);
  if (GetParam() == kNormalExit) {
    a->Send("exit 0");
    EXPECT_EQ(a->Finish(), 0);
  } else if (GetParam() == kRunTimeError) {
    a->Send("rterror");
    const int status = a->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << status;
  } else {
    a->Kill(GetParam());
  }
  EXPECT_EQ(b->Send("has 913-555-0001"), "0 1");
  EXPECT_EQ(ErrorOf(b->Send("lock")), 0);
  EXPECT_EQ(ErrorOf(b->Send("unlock")), 0);
  EXPECT_EQ(ErrorOf(b->Send("close")), 0);
  const SetContent c = CheckedContent();
  EXPECT_EQ(c.records.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWithLockHeld,
                         ::testing::Values(kNormalExit, kRunTimeError, SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                           if (p.param == kNormalExit) return std::string("NormalExit");
                           if (p.param == kRunTimeError) return std::string("RunTimeError");
                           return std::string("SIG") + sigabbrev_np(p.param);
                         });

// The BBS's signal arriving in the middle of a journaled change (here: a
// RemoveRecord whose header is on disk, its record's status word not yet):
// the exit chain must take the change back from the journal, not publish
// the half-done change as clean over it.
TEST_F(MultiStation, SignalInsideAJournaledChangeLeavesTheSetAsBefore) {
  auto a = Create(1);
  ASSERT_NO_FATAL_FAILURE(PrepareSecondRecordsRemoval(*a));
  // Writes of the removal: journal entry, data header, status word.
  ASSERT_EQ(a->Send("termat 3"), "0");
  EXPECT_EQ(a->Send("rmrec 2"), "");
  const int status = a->Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;

  const SetContent c = CheckedContent();
  SetContent want;
  for (const char* p : {"913-555-0001", "913-555-0002"}) {
    const std::string name = p[11] == '1' ? "FIRST CALLER" : "SECOND CALLER";
    ModelInsertRecord(want, p, name);
  }
  ModelInsertKey(want, 1, "913-555-0001", "FIRST CALLER");
  ModelInsertKey(want, 2, "913-555-0001", "FIRST CALLER");
  EXPECT_TRUE(c == want);
  const std::vector<uint8_t> d = Dialog();
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(d[1] | (d[2] << 8), kClean);
}

// A journaled change that fails and whose replay fails too: the journal
// must stay in the dialog file (not be published over at unlock), so the
// next station takes the change back.
TEST_F(MultiStation, JournalThatCouldNotBeReplayedStaysForTheNextStation) {
  auto a = Create(1);
  ASSERT_NO_FATAL_FAILURE(PrepareSecondRecordsRemoval(*a));
  // The removal's status word (third write) fails; the reads: the record's
  // image for the journal, then the replay's three headers and the journal
  // (fifth read), which fails too.
  ASSERT_EQ(a->Send("failat 3"), "0");
  ASSERT_EQ(a->Send("failread 5"), "0");
  EXPECT_NE(ErrorOf(a->Send("rmrec 2")), 0);
  EXPECT_NE(ErrorOf(a->Send("insrec 913-555-0003 THIRD_CALLER")), 0);  // nothing more
  a->Send("unlock");
  const std::vector<uint8_t> d = Dialog();
  ASSERT_GE(d.size(), 3u);
  EXPECT_NE(d[1] | (d[2] << 8), kClean);  // the journal is still there

  auto b = Open(2, "openj");  // replays it
  EXPECT_EQ(b->Send("count 1"), "0 1");
  ASSERT_EQ(ErrorOf(b->Send("close")), 0);
  a.reset();
  const SetContent c = CheckedContent();
  EXPECT_EQ(c.records.size(), 2u);
}

// Without network the close deletes the dialog file; one that holds such a
// journal must stay, so the next open takes the change back.
TEST_F(MultiStation, WithoutNetworkAJournalThatCouldNotBeReplayedSurvivesTheClose) {
  auto a = StartStation(0, kNetOff);
  ASSERT_EQ(ErrorOf(a->Send("create " + set_)), 0);
  ASSERT_NO_FATAL_FAILURE(PrepareSecondRecordsRemoval(*a));
  ASSERT_EQ(a->Send("failat 3"), "0");
  ASSERT_EQ(a->Send("failread 5"), "0");
  EXPECT_NE(ErrorOf(a->Send("rmrec 2")), 0);
  a->Send("unlock");
  a->Send("close");
  const std::vector<uint8_t> d = Dialog();
  ASSERT_GE(d.size(), 3u);
  EXPECT_NE(d[1] | (d[2] << 8), kClean);

  ASSERT_EQ(ErrorOf(a->Send("openj " + set_)), 0);  // replays it
  EXPECT_EQ(a->Send("count 1"), "0 1");
  ASSERT_EQ(ErrorOf(a->Send("close")), 0);
  EXPECT_FALSE(FileExists(dir_ + "/RBDATA.DIA"));
  const SetContent c = CheckedContent();
  EXPECT_EQ(c.records.size(), 2u);
}

// The same on a set without journal (the door creates RBDATA so): a
// terminating signal is held until the operation it arrived in has ended
// (here the insert whose record write failed, which gives its record back),
// then the exit chain publishes and releases the set as a clean one.
TEST_F(MultiStation, SignalInsideAChangeWithoutJournalWaitsForTheWholeChange) {
  auto a = Create(1);
  ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
  // Writes of the insert: the modified mark, then the record.
  ASSERT_EQ(a->Send("termat 2"), "0");
  EXPECT_EQ(a->Send("insrec 913-555-0001 FIRST_CALLER"), "");
  const int status = a->Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  const std::vector<uint8_t> dat = ReadFileBytes(dir_ + "/RBDATA.DAT");
  EXPECT_EQ(dat.at(20), 0);  // released clean
  EXPECT_EQ(dat.at(8), 0);   // the insert whose write failed took no record
  auto b = StartStation(2);
  EXPECT_EQ(ErrorOf(b->Send("open " + set_)), 0);
}

// A DOS call failing with a temporary (network) condition: under the
// network kinds that hook the critical-error vector it becomes the
// operation's own retryable number; without network the engine's 10110.
TEST_F(MultiStation, TemporaryFailuresAreRetryableNumbers) {
  struct Case {
    int kind;
    bool writer;  // the failing call is the writer's, inside its lock
    const char* arm;
    const char* op;
    int error;
  };
  const Case cases[] = {
      {kNetStation, false, "failread 1 estale", "has 913-555-0001", 10367},
      {kNetStation, false, "failread 1 estale", "find 913-555-0001", 10364},
      {kNetStation, true, "failat 1 estale", "insrec 913-555-0002 Y", 10369},
      {kNetOff, false, "failread 1 estale", "has 913-555-0001", 10110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const std::string dir = MakeTempDir("tmpfail");
    const std::string set = dir + "/RBDATA";
    auto a = StartStation(1, c.kind);
    ASSERT_EQ(ErrorOf(a->Send("create " + set)), 0);
    ASSERT_EQ(a->Send("append 913-555-0001 X"), "0 1");
    ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
    std::unique_ptr<Peer> b;
    Peer* station = a.get();
    if (c.kind != kNetOff && !c.writer) {
      b = StartStation(2, c.kind);
      ASSERT_EQ(ErrorOf(b->Send("open " + set)), 0);
      station = b.get();
    }
    if (c.writer) {
      ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    }
    station->Send(c.arm);
    EXPECT_EQ(ErrorOf(station->Send(c.op)), c.error);
    // Retried, the operation goes through.
    EXPECT_EQ(ErrorOf(station->Send(c.op)), 0);
    b.reset();
    a.reset();
    RemoveTree(dir);
  }
}

TEST_F(MultiStation, WithoutNetworkTheDialogFileLivesOnlyWhileTheSetIsOpen) {
  auto a = StartStation(0, kNetOff);
  ASSERT_EQ(ErrorOf(a->Send("create " + set_)), 0);
  EXPECT_TRUE(FileExists(dir_ + "/RBDATA.DIA"));
  ASSERT_EQ(a->Send("append 913-555-0001 JOHN_SMITH"), "0 1");
  ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
  ASSERT_EQ(ErrorOf(a->Send("close")), 0);
  EXPECT_FALSE(FileExists(dir_ + "/RBDATA.DIA"));
  ASSERT_EQ(ErrorOf(a->Send("openj " + set_)), 0);
  EXPECT_EQ(a->Send("find 913-555-0001"), "0 1 JOHN_SMITH");
}

}  // namespace
}  // namespace rbtest
