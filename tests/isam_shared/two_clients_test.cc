// Stations on two clients of one server (the passfs rig: two mounts of one
// directory, each with its own page cache, attributes cached for an hour so
// that a client that does not revalidate keeps its copy for the whole
// test): what one client's station changed is what the other's reads after
// its next lock, and a door and RBUSER working through different mounts
// lose nothing and store no number twice.  Cases skip with the reason when
// the rig cannot run (no /dev/fuse, passfs not built).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/shared/net.h"
#include "isam/shared/shared.h"
#include "platform/clock.h"
#include "set_checker.h"
#include "station.h"
#include "tools/passfs/rig.h"
#include "useredit/rbuser.h"
#include "../useredit/register_fixture.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

class TwoClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { isam::EngineStart(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartRig({}));
    if (IsSkipped()) return;
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(isam::CreateFileSet(fs, server_ + "/RBDATA", rb::kRbdataRecLen,
                                       rb::kRbdataKeyCount, rb::RbdataKeySpecs())));
    (void)isam::CloseFileSet(fs);
  }
  // Mounts the two clients (attributes cached for an hour, and `more`
  // options); skips the test when the rig cannot run.
  void StartRig(const std::vector<std::string>& more) {
    const std::string program = BuiltProgram("tools/passfs/passfs");
    const std::string why = passfs::RigUnavailable(program);
    if (!why.empty()) GTEST_SKIP() << "the two-client rig cannot run here: " << why;
    root_ = MakeTempDir("twoclients");
    server_ = passfs::MakeServerDir("twoclients");
    ASSERT_FALSE(server_.empty());
    std::vector<std::string> options = {"--cache=ac", "--attr-timeout=3600"};
    options.insert(options.end(), more.begin(), more.end());
    rig_ = std::make_unique<passfs::TwoClients>(program, server_, root_, options);
    if (!rig_->ok()) GTEST_SKIP() << "the two-client rig cannot run here: " << rig_->why();
    (void)isam::ReservePageCache(200000);
  }
  void TearDown() override {
    rig_.reset();
    isam::ReleasePageCache();
    if (!server_.empty()) RemoveTree(server_);
    if (!root_.empty()) RemoveTree(root_);
  }
  std::string Set(int client) const { return rig_->client(client) + "/RBDATA"; }
  // A station on the client's mount with the set open journaled, its files
  // counted as remote as `rule` says (shared_worker's remote command).
  std::unique_ptr<Peer> Station(int station, int client, const std::string& rule = "host") {
    auto p = StartStation(station);
    EXPECT_EQ(ErrorOf(p->Send("remote " + rule)), 0);
    EXPECT_EQ(ErrorOf(p->Send("openj " + Set(client))), 0);
    return p;
  }
  // The record and both keys, in a write-lock period of its own.
  static void Add(Peer& p, const std::string& phone, const std::string& name) {
    ASSERT_EQ(ErrorOf(p.Send("lock")), 0);
    const auto r = Words(p.Send("insrec " + phone + " " + name));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0], "0");
    ASSERT_EQ(ErrorOf(p.Send("inskey 1 " + r[1] + " " + phone + " " + name)), 0);
    ASSERT_EQ(ErrorOf(p.Send("inskey 2 " + r[1] + " " + phone + " " + name)), 0);
    ASSERT_EQ(ErrorOf(p.Send("unlock")), 0);
  }
  // The server's files, with the independent checker's verdict.
  SetContent ServerContent() const {
    SetContent c;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckRbdata(server_, &c, &problems)) << ::testing::PrintToString(problems);
    return c;
  }
  // The server's entries in phone order (number, name): the door writes a
  // count and a date that RBUSER's entries lack, so records are compared by
  // what the register shows.
  std::vector<Entry> ServerEntries() const {
    isam::FileSet fs = nullptr;
    bool markSet = false;
    const isam::Status opened = isam::OpenFileSetReadOnly(fs, server_ + "/RBDATA", &markSet);
    EXPECT_TRUE(Ok(opened));
    if (!opened.Ok()) return {};
    EXPECT_FALSE(markSet);
    const std::vector<Entry> out = Entries(fs);
    (void)isam::CloseFileSet(fs);
    return out;
  }
  static SetContent Model(const std::vector<Entry>& entries) {
    SetContent c;
    for (const auto& [phone, name] : entries) {
      ModelInsertRecord(c, phone, name);
      ModelInsertKey(c, 1, phone, name);
      ModelInsertKey(c, 2, phone, name);
    }
    return c;
  }

  std::string root_, server_;
  std::unique_ptr<passfs::TwoClients> rig_;
};

// The engine's revalidation is what makes the difference: with the files
// counted as local (the engine as it was), the second client's station
// reads its stale copy and does not find the first client's record.
struct SeenCase {
  const char* name;
  const char* rule;
  bool seen;
};
class ChangeOfOneClient : public TwoClients, public ::testing::WithParamInterface<SeenCase> {};

TEST_P(ChangeOfOneClient, IsWhatTheOtherReadsAfterItsLock) {
  auto a = Station(1, 1, GetParam().rule);
  auto b = Station(2, 2, GetParam().rule);
  ASSERT_EQ(b->Send("has 913-555-0001"), "0 0");  // b's client now holds the pages
  ASSERT_NO_FATAL_FAILURE(Add(*a, "913-555-0001", "FIRST_CALLER"));
  EXPECT_EQ(b->Send("has 913-555-0001"), GetParam().seen ? "0 1" : "0 0");
  if (!GetParam().seen) return;
  // And back: b's change reaches a, and the server holds both, soundly.
  ASSERT_NO_FATAL_FAILURE(Add(*b, "913-555-0002", "SECOND_CALLER"));
  EXPECT_EQ(a->Send("has 913-555-0002"), "0 1");
  EXPECT_EQ(b->Send("find 913-555-0001"), "0 1 FIRST_CALLER");
  EXPECT_EQ(ErrorOf(a->Send("close")), 0);
  EXPECT_EQ(ErrorOf(b->Send("close")), 0);
  EXPECT_EQ(ServerContent(), Model({{"913-555-0001", "FIRST CALLER"},
                                    {"913-555-0002", "SECOND CALLER"}}));
}

INSTANTIATE_TEST_SUITE_P(Rig, ChangeOfOneClient,
                         ::testing::Values(SeenCase{"Revalidated", "host", true},
                                           SeenCase{"FilesTakenAsLocal", "local", false}),
                         [](const auto& p) { return std::string(p.param.name); });

rb::RbdataBytes Bytes(const std::string& phone, const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  return rb::EncodeRbdata(r);
}

std::string Numbered(const char* prefix, int round) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, round);
  return buf;
}

// The door (a station on the first mount, appending as the door does) and
// RBUSER (in this process, on the second mount) take turns: every entry
// each makes is there at the end unless RBUSER took it out, and a number
// the other just stored is refused, never stored twice.
TEST_F(TwoClients, DoorAndRbuserOnDifferentMountsLoseNothing) {
  plat::SimClock clock{plat::DateTime{2026, 12, 24, 4, 10, 0, 0, 0}};
  plat::Clock* const oldClock = plat::SetClock(&clock);
  auto door = Station(2, 1);
  isam::SetNetKind(isam::NetKind::NetStation);
  isam::SetStationNumber(9);
  ASSERT_TRUE(Ok(isam::NetStart(true)));
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::OpenJournaledFileSet(fs, Set(2))));

  std::vector<Entry> want;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string doorPhone = Numbered("913-555-10", round);
    const std::string doorName = Numbered("DOOR CALLER ", round);
    const std::string sysopPhone = Numbered("316-555-20", round);
    const std::string sysopName = Numbered("SYSOP ADDED ", round);
    std::string typed = doorName;
    std::replace(typed.begin(), typed.end(), ' ', '_');
    ASSERT_EQ(door->Send("append " + doorPhone + " " + typed), "0 1");
    ASSERT_EQ(ErrorOf(door->Send("unlock")), 0);
    want.emplace_back(doorPhone, doorName);
    if (round % 4 == 1) {  // the number the door stored a moment ago
      EXPECT_EQ(rbuser::SaveEntry(fs, {}, Bytes(doorPhone, "SYSOP AGAIN"), true),
                rbuser::kNumberExists);
    }
    ASSERT_EQ(rbuser::SaveEntry(fs, {}, Bytes(sysopPhone, sysopName), true), 0);
    want.emplace_back(sysopPhone, sysopName);
    if (round % 4 == 3) {  // the number RBUSER stored a moment ago
      // Refused (found under the lock before anything was written).
      EXPECT_EQ(Words(door->Send("append " + sysopPhone + " DOOR_AGAIN")).back(), "0");
      ASSERT_EQ(ErrorOf(door->Send("unlock")), 0);
    }
    if (round % 3 == 2) {
      ASSERT_EQ(rbuser::DeleteEntry(fs, Bytes(doorPhone, doorName)), 0);
      want.erase(std::find(want.begin(), want.end(), Entry{doorPhone, doorName}));
    }
  }
  EXPECT_TRUE(Ok(isam::CloseSharedFileSet(fs)));
  EXPECT_EQ(ErrorOf(door->Send("close")), 0);
  isam::NetStop();
  plat::SetClock(oldClock);
  ServerContent();  // sound
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ServerEntries(), want);
}

// A station whose client remembers that the register was missing (an NFS
// client's negative lookup cache, lookupcache=all) and cannot rename
// without replacing: it looked for the register before a station on the
// other client made it, then creates it.  The create opens the register
// the other station made, its files never replaced: it looks afresh at the
// server first; with the files taken as local it does not, and finds the
// data file's name taken at the server instead, with nothing of the set
// touched (its own clean-up then shows its client the directory's change).
struct StaleCase {
  const char* name;
  const char* rule;
};
class CreateWithStaleView : public TwoClients, public ::testing::WithParamInterface<StaleCase> {
 protected:
  void SetUp() override { StartRig({"--negative-timeout=3600", "--no-rename-flags"}); }
  ino_t Inode(const char* file) const {
    struct stat st {};
    EXPECT_EQ(::stat((server_ + "/" + file).c_str(), &st), 0) << file;
    return st.st_ino;
  }
};

TEST_P(CreateWithStaleView, OpensTheRegisterTheOtherClientMade) {
  auto b = StartStation(2);
  ASSERT_EQ(ErrorOf(b->Send(std::string("remote ") + GetParam().rule)), 0);
  ASSERT_EQ(b->Send("exists " + Set(2) + ".DAT"), "0 0");
  {
    auto a = StartStation(1);
    ASSERT_EQ(a->Send("openrb " + rig_->client(1) + "/"), "0 1");
    ASSERT_EQ(a->Send("append 913-555-0001 FIRST_CALLER"), "0 1");
    ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
    ASSERT_EQ(a->Send("append 913-555-0002 SECOND_CALLER"), "0 1");
    ASSERT_EQ(ErrorOf(a->Send("unlock")), 0);
    ASSERT_EQ(ErrorOf(a->Send("close")), 0);
  }
  const ino_t data = Inode("RBDATA.DAT");
  const ino_t index = Inode("RBDATA.IX");
  ASSERT_EQ(b->Send("exists " + Set(2) + ".DAT"), "0 0");  // the client's stale view

  ASSERT_EQ(b->Send("create " + Set(2)), "0");
  EXPECT_EQ(b->Send("find 913-555-0002"), "0 2 SECOND_CALLER");
  EXPECT_EQ(ErrorOf(b->Send("close")), 0);
  EXPECT_EQ(Inode("RBDATA.DAT"), data);
  EXPECT_EQ(Inode("RBDATA.IX"), index);
  EXPECT_FALSE(FileExists(server_ + "/RBDATA.DA$") || FileExists(server_ + "/RBDATA.IX$"));
  ServerContent();  // sound
  EXPECT_EQ(ServerEntries(), (std::vector<Entry>{{"913-555-0001", "FIRST CALLER"},
                                                 {"913-555-0002", "SECOND CALLER"}}));
}

INSTANTIATE_TEST_SUITE_P(Rig, CreateWithStaleView,
                         ::testing::Values(StaleCase{"LooksAfresh", "host"},
                                           StaleCase{"FilesTakenAsLocal", "local"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rbtest
