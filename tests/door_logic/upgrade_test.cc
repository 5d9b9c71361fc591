// The level upgrade on boards laid down by bbsfixture: every changed byte of
// the user record, the index keys, USERINFO.DAT, the sysop's message in
// MSG000 with its keys and status record, NODEINFO.DAT and the new RBDATA
// record; the set checker passes every file set afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <memory>

#include "common/rbdata.h"
#include "tests/support/child_process.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/dropfile_text.h"
#include "door/duplicate.h"
#include "door/upgrade.h"
#include "door/upgrade_settle.h"
#include "door/bbs/pending_upgrade.h"
#include "isam/page_cache.h"
#include "isam/inspect.h"
#include "platform/le_bytes.h"
#include "isam/shared/shared.h"
#include "isam/varrec.h"
#include "tests/door_logic/logic_fixture.h"
#include "tests/door_logic/rbdata_fixture.h"
#include "tests/isam_shared/station.h"
#include "tools/bbsfixture/bbs_fixture.h"
#include "platform/dos_fault.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

namespace le = plat::le;
using Bytes = std::vector<uint8_t>;
using KeyEntries = std::vector<std::pair<std::string, isam::RecNo>>;

// The message record and the status record as the BBS lays them out.
constexpr std::size_t kMsgNumberAt = 4, kMsgFromAt = 6, kMsgToAt = 54, kMsgSubjectAt = 102,
                      kMsgDateAt = 175, kMsgTimeAt = 177, kMsgFlagsAt = 187,
                      kMsgTextLenAt = 193, kMsgHeaderBytes = 247, kMsgStatusBytes = 512;
constexpr uint16_t kNewMail = 0x0200;  // conference flags: new mail waiting

constexpr uint16_t kToday1900 = 35225;   // 11 June 1996 counted from 1 January 1900
constexpr int32_t kToday1600 = 144798;   // and from 1 January 1600

const bbsfixture::User kSysop{"Jim Sysop", 100, "316-555-9999", 0, 0, 0};
const bbsfixture::User kCaller{"John Smith", 10, "316-555-0000", 200, 50, 1000};
const bbsfixture::User kOther{"Mary Jones", 10, "316-555-1111", 200, 50, 1000};

// A file set as it lies on disk, read through a read-only open.
struct SetOnDisk {
  std::vector<Bytes> records;  // records[n] = record n (record 0 empty)
  std::vector<KeyEntries> keys;  // keys[k - 1]
  std::vector<std::string> problems;
};

SetOnDisk ReadSet(const std::string& base) {
  SetOnDisk out;
  isam::FileSet fs = nullptr;
  bool mark = false;
  const isam::Status opened = isam::OpenFileSetReadOnly(fs, base, &mark);
  EXPECT_TRUE(Ok(opened)) << base;
  if (!opened.Ok()) return out;
  out.problems = isam::CheckFileSet(fs);
  isam::FileSetInfo info;
  (void)isam::DescribeFileSet(fs, info);  // an open set: nothing can fail
  out.records.resize(static_cast<std::size_t>(info.allocated) + 1);
  for (isam::RecNo n = 1; n <= info.allocated; ++n) {
    Bytes r(static_cast<std::size_t>(info.recordLength));
    (void)isam::ReadRecord(fs, n, r.data());
    out.records[static_cast<std::size_t>(n)] = r;
  }
  for (int k = 1; k <= info.keyCount; ++k) {
    KeyEntries e;
    (void)isam::ResetCursor(fs, k);
    isam::Status step;
    for (;;) {
      isam::RecNo rec = 0;
      std::string key;
      step = isam::StepNext(fs, k, rec, key);
      if (!step.Ok()) break;
      e.emplace_back(key, rec);
    }
    EXPECT_EQ(step.Error(), 10250) << base << " key " << k;  // the end of the key
    out.keys.push_back(e);
  }
  (void)isam::CloseFileSet(fs);
  return out;
}

Bytes VarRecord(const std::string& base, isam::RecNo rec) {
  isam::FileSet fs = nullptr;
  bool mark = false;
  (void)isam::OpenFileSetReadOnly(fs, base, &mark);
  Bytes out;
  EXPECT_TRUE(Ok(isam::ReadVarRecord(fs, rec, out)));
  (void)isam::CloseFileSet(fs);
  return out;
}

std::string Str(const Bytes& r, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&r[at + 1]), r[at]);
}

class UpgradeTest : public LogicTest {
 protected:
  void SetUp() override {
    LogicTest::SetUp();
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());  // NODEINFO.DAT and RBLOG.DAT are found here
    rbdata_ = std::make_unique<TestRbdata>(dir_.path());
    run_.rbdata = rbdata_->set();
    cfg_.USERPATH = dir_.path();
    cfg_.UPGRADELEVEL = "20 ";
    cfg_.LDLEVEL = "30";
    cfg_.VERIFY_MSG = true;
    ci_.USERNAME = "John Smith";
    ci_.PHONENUM = "913-555-1234";
    ci_.LEVEL = 10;
    ci_.LEVELSTR = "NEW";
    ci_.NEWLEVSTR = "VERIFIED";
    ci_.TIMELEFT = "90";
    ci_.RECNUM = 7;  // stale on purpose: the key search finds record 2
    ci_.EXPIREDATE = 30;
    ci_.EXTRADAYS = 10;
  }
  void TearDown() override {
    (void)isam::UnlockAllFileSets();
    (void)isam::CloseAllFileSets();
    door::ResetBbsFiles(run_.bbs);
    run_.rbdata = nullptr;
    rbdata_.reset();
    std::filesystem::current_path(oldCwd_);
    LogicTest::TearDown();
  }
  void Board(rb::BBSTYPE type, std::vector<bbsfixture::User> users = {kSysop, kCaller, kOther}) {
    cfg_.BOARDTYPE = type;
    const char* name = type == rb::BBSTYPE::WC3X ? "WC3X" : type == rb::BBSTYPE::WC2X ? "WC2X" : "PROBOARD";
    ASSERT_EQ(bbsfixture::LayDownBoard(name, dir_.path(), users), "");
    if (type != rb::BBSTYPE::WC3X) return;
    ASSERT_EQ(bbsfixture::WriteUserInfo(dir_ / "USERINFO.DAT", "JOHN SMITH", "NEW"), "");
    const std::string mw = dir_.Read("MAKEWILD.DAT"), cd = dir_.Read("CONFDESC.DAT");
    std::copy(mw.begin(), mw.end(), run_.bbs.wildcat.makewild.begin());
    std::copy(cd.begin(), cd.end(), run_.bbs.wildcat.confdesc0.begin());
  }
  // UpgradeUser as the session calls it, then the locks and sets let go as
  // Shutdown would; the code the run ended with, -1 when it returned.
  int Upgrade() {
    int code = -1;
    try {
      door::UpgradeUser(run_, ci_);
    } catch (const RunEnded& e) {
      code = e.code;
    }
    Settle();
    return code;
  }
  // The locks and sets let go as Shutdown would, a page cache kept for
  // looking at the files.
  void Settle() {
    (void)isam::UnlockAllFileSets();
    (void)isam::CloseAllFileSets();
    if (rbdata_) rbdata_->Forget();
    isam::ReleasePageCache();  // Shutdown gave it back; a cache for looking at the files
    (void)isam::ReservePageCache(rbtest::kDoorRunReserve);
  }
  SetOnDisk Rbdata() { return ReadSet(dir_ / "RBDATA"); }
  // The run's user database, and a log callback for the BBS-file routines
  // that writes to the node's activity log.
  door::UserDb& Users() { return run_.bbs.users; }
  std::function<void(std::string_view)> LogLine() {
    return [this](std::string_view line) { door::WriteLog(run_.log, line); };
  }
  // Nodes 1 and 2 (upgrade_worker processes, NETWORK MNET) upgrade these
  // callers (name with "_" for blanks, phone) on a Wildcat! 3.x board of
  // the sysop, a and b at the same moment; each must end with exit code 0.
  void TwoNodes(const bbsfixture::User& a, const bbsfixture::User& b,
                const std::pair<std::string, std::string> (&callers)[2]);
  static void ExpectSound(const SetOnDisk& s) {
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  }

  std::filesystem::path oldCwd_;
  std::unique_ptr<TestRbdata> rbdata_;
};

Bytes Wc3Expected(Bytes r, const std::string& phone, uint16_t expire, uint16_t date) {
  r[bbsfixture::kWc3PhoneAt] = static_cast<uint8_t>(phone.size());
  std::copy(phone.begin(), phone.end(), r.begin() + bbsfixture::kWc3PhoneAt + 1);
  le::PutU16(&r[bbsfixture::kWc3ExpireAt], expire);
  le::PutU16(&r[bbsfixture::kWc3DateAt], date);
  return r;
}

TEST_F(UpgradeTest, Wildcat3RecordIndexUserInfoMailNodeInfoAndRbdata) {
  Board(rb::BBSTYPE::WC3X);
  cfg_.ADD_PHONE = true;
  EXPECT_EQ(Upgrade(), -1);

  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  ExpectSound(users);
  ASSERT_EQ(users.records.size(), 4u);
  EXPECT_EQ(users.records[2], Wc3Expected(bbsfixture::Wc3Record(kCaller, 1), "913-555-1234",
                                          kToday1900 + 30, kToday1900 + 10));
  Bytes sysop = bbsfixture::Wc3Record(kSysop, 0);
  le::PutU16(&sysop[bbsfixture::kWc3ConfFlagsAt], bbsfixture::kWc3ConfFlags | kNewMail);
  EXPECT_EQ(users.records[1], sysop);
  EXPECT_EQ(users.records[3], bbsfixture::Wc3Record(kOther, 2));
  // Key 3 moved from the old expiration date to the new one; keys 1, 2 stay.
  EXPECT_EQ(users.keys[2], (KeyEntries{{isam::WordToKey(0), 1},
                                       {isam::WordToKey(200), 3},
                                       {isam::WordToKey(kToday1900 + 30), 2}}));
  EXPECT_EQ(users.keys[0].size(), 3u);

  // USERINFO.DAT: time left in line 8, the new profile in line 12.
  EXPECT_EQ(dir_.Read("USERINFO.DAT"),
            DosLines({"JOHN SMITH", "LINE 2", "LINE 3", "LINE 4", "LINE 5", "LINE 6", "LINE 7",
                      "90", "LINE 9", "LINE 10", "LINE 11", "VERIFIED"}));

  // The message: record 2 (record 1 is the status record) with keys 1 to 5.
  const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
  ExpectSound(msgs);
  // The status record, all 512 bytes: lowest 1, highest 1, one message,
  // the section's used count 12 and no further section.
  Bytes status(kMsgStatusBytes, 0);
  le::PutU16(&status[4], 1);
  le::PutU16(&status[6], 1);
  le::PutU16(&status[8], 1);
  le::PutU16(&status[506], 12);
  EXPECT_EQ(msgs.records[1], status);
  const Bytes msg = VarRecord(dir_ / "MSG000", 2);
  const std::string text =
      "John Smith Was Verified\r\r     Date : 06/11/96\r     Time : 12:00\r"
      "Old Level : NEW\rNew Level : VERIFIED\r  Phone # : 913-555-1234\r\x1A";
  ASSERT_EQ(msg.size(), kMsgHeaderBytes + text.size());
  // The header byte for byte: every byte the door does not set stays 0.
  Bytes header(kMsgHeaderBytes, 0);
  le::PutU16(&header[kMsgNumberAt], 1);
  const auto put = [&](std::size_t at, const std::string& v) {
    header[at] = static_cast<uint8_t>(v.size());
    std::copy(v.begin(), v.end(), header.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  };
  put(kMsgFromAt, "RINGBACK");
  put(kMsgToAt, "JIM SYSOP");
  put(kMsgSubjectAt, "A User Was Verified");
  le::PutU16(&header[kMsgDateAt], kToday1900);
  le::PutU32(&header[kMsgTimeAt], 12u * 3600);
  for (std::size_t at : {181u, 183u, 185u}) le::PutU16(&header[at], 65535);
  le::PutU16(&header[kMsgFlagsAt], 3);
  le::PutU16(&header[kMsgTextLenAt], static_cast<uint16_t>(text.size()));
  EXPECT_EQ(Bytes(msg.begin(), msg.begin() + kMsgHeaderBytes), header);
  EXPECT_EQ(std::string(msg.begin() + kMsgHeaderBytes, msg.end()), text);
  const std::string one = isam::WordToKey(1);
  EXPECT_EQ(msgs.keys[0], (KeyEntries{{one, 2}}));
  EXPECT_EQ(msgs.keys[1], (KeyEntries{{isam::PackKey6("RINGBACK", 19) + one, 2}}));
  EXPECT_EQ(msgs.keys[2], (KeyEntries{{isam::PackKey6("JIM SYSOP", 19) + one, 2}}));
  EXPECT_EQ(msgs.keys[3], (KeyEntries{{one + isam::WordToKey(0), 2}}));
  EXPECT_EQ(msgs.keys[4], msgs.keys[2]);
  EXPECT_TRUE(msgs.keys[5].empty());

  // NODEINFO.DAT: the 32-bit counter at 51 and the 16-bit one at 57 went
  // up by one; no other byte moved.
  std::string node(238, '\0');
  node[51] = 1;
  node[57] = 1;
  EXPECT_EQ(dir_.Read("NODEINFO.DAT"), node);

  const SetOnDisk rbdata = Rbdata();
  ExpectSound(rbdata);
  ASSERT_EQ(rbdata.records.size(), 2u);
  const rb::RBDATAREC r = rb::DecodeRbdata(rbdata.records[1].data());
  EXPECT_EQ(r.PHONENUMBER, "913-555-1234");
  EXPECT_EQ(r.NAME, "John Smith");
  EXPECT_EQ(r.COUNT, 1);
  EXPECT_EQ(r.DATEVERIFIED, static_cast<uint16_t>(kToday1600));
  EXPECT_EQ(rbdata.keys[0], (KeyEntries{{rb::PhoneKey("913-555-1234"), 1}}));
  EXPECT_EQ(rbdata.keys[1], (KeyEntries{{rb::NameKey("John Smith"), 1}}));
  EXPECT_TRUE(Log().empty());
  EXPECT_NE(Local().find("\xFE Writing User Record # 2"), std::string::npos);
}

TEST_F(UpgradeTest, Wildcat3WithNothingToChangeOpensNoUserFile) {
  Board(rb::BBSTYPE::WC3X);
  ci_.EXPIREDATE = 0;
  ci_.EXTRADAYS = 0;
  const std::string before = dir_.Read("ALLUSERS.DAT") + dir_.Read("MSG000.DAT");
  EXPECT_EQ(Upgrade(), -1);
  EXPECT_EQ(dir_.Read("ALLUSERS.DAT") + dir_.Read("MSG000.DAT"), before);
  EXPECT_EQ(door::SplitTextLines(dir_.Read("USERINFO.DAT"))[11], "VERIFIED");
  EXPECT_EQ(Rbdata().records.size(), 2u);
}

TEST_F(UpgradeTest, LongPhoneIsCutTo15InTheUserRecordAnd12InRbdata) {
  Board(rb::BBSTYPE::WC3X);
  cfg_.ADD_PHONE = true;
  cfg_.VERIFY_MSG = false;
  ci_.EXPIREDATE = 0;
  ci_.EXTRADAYS = 0;
  ci_.PHONENUM = "913-555-1234 x5678";
  EXPECT_EQ(Upgrade(), -1);
  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  EXPECT_EQ(users.records[2], Wc3Expected(bbsfixture::Wc3Record(kCaller, 1), "913-555-1234 x5",
                                          kCaller.expire, kCaller.date));
  EXPECT_EQ(users.keys[2].size(), 3u);  // key 3 untouched without EXPIREDATE
  EXPECT_EQ(ReadSet(dir_ / "MSG000").keys[0].size(), 0u);  // VERIFY_MSG off
  const SetOnDisk rbdata = Rbdata();
  EXPECT_EQ(rb::DecodeRbdata(rbdata.records[1].data()).PHONENUMBER, "913-555-1234");
}

TEST_F(UpgradeTest, UserNotFoundIsLoggedWithTheKeyAndTheNumberIsStored) {
  for (rb::BBSTYPE type : {rb::BBSTYPE::WC3X, rb::BBSTYPE::WC2X, rb::BBSTYPE::PROBOARD}) {
    SCOPED_TRACE(static_cast<int>(type));
    Board(type, {kSysop, kOther});
    dir_.Write("RBLOG.1", "");
    EXPECT_EQ(Upgrade(), -1);
    // The key's bytes as built, but for its control bytes: the LF that
    // SMITH JOHN packs into (it would end the log line) and the NUL padding
    // are shown as \x0A and \x00.
    std::string key = type == rb::BBSTYPE::WC3X   ? isam::PackKey6("SMITH JOHN", 19)
                      : type == rb::BBSTYPE::WC2X ? isam::PackKey6("SMITH JOHN", 23)
                                                  : std::string("JOHN SMITH");
    if (type != rb::BBSTYPE::PROBOARD) {
      ASSERT_EQ(key[4], '\n');
      ASSERT_EQ(key.find_first_not_of('\0', 8), std::string::npos);
      std::string shown = key.substr(0, 4) + "\\x0A" + key.substr(5, 3);
      for (std::size_t i = 8; i < key.size(); ++i) shown += "\\x00";
      key = shown;
    }
    EXPECT_EQ(dir_.Read("RBLOG.1"), "     FINDKEY ERROR " + std::to_string(isam::err::kNoEqualKey) +
                                        "  KEY = " + key + "\r\n");
    EXPECT_NE(Local().find("Unable to find User in User Database ERROR = "), std::string::npos);
    const SetOnDisk rbdata = Rbdata();
    ExpectSound(rbdata);
    EXPECT_EQ(rbdata.keys[0].back().first, rb::PhoneKey("913-555-1234"));
    if (type == rb::BBSTYPE::WC3X) {
      EXPECT_EQ(ReadSet(dir_ / "MSG000").keys[0].size(), 0u);
    }
    // The next board type starts from an empty register.
    rbdata_.reset();
    std::filesystem::remove(dir_ / "RBDATA.DAT");
    rbdata_ = std::make_unique<TestRbdata>(dir_.path());
    run_.rbdata = rbdata_->set();
    door::ResetBbsFiles(run_.bbs);
  }
}

// A part that fails once the changes have begun: the drop file's level is
// stale, so the old level key to be moved is not there and the user
// record's unit fails (the engine takes the record back with it).  RBDATA's
// entry, stored before, goes; the log says what was undone.
TEST_F(UpgradeTest, AFailureAfterTheFirstChangeIsUndoneInTheRun) {
  Board(rb::BBSTYPE::WC2X);
  ci_.LEVEL = 99;  // the record says 10
  const SetOnDisk before = ReadSet(dir_ / "USERFILE");
  EXPECT_EQ(Upgrade(), 0);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].rfind("     Error Writing Index. ERROR = ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "     Upgrade of John Smith undone: RB Database entry removed");
  const SetOnDisk users = ReadSet(dir_ / "USERFILE");
  ExpectSound(users);
  EXPECT_EQ(users.records, before.records);
  EXPECT_EQ(users.keys, before.keys) << "key 2 follows the record back";
  const SetOnDisk rbdata = Rbdata();
  ExpectSound(rbdata);
  EXPECT_TRUE(rbdata.keys[0].empty());
  EXPECT_FALSE(dir_.Exists("RBPEND.1"));
}

// What the next run cannot settle now is said, and the record is kept for
// the run after (a file it needs is not there); a mail it cannot post is
// given up, the upgrade it reports standing.
TEST_F(UpgradeTest, SettlingThatCannotBeDoneIsSaid) {
  Board(rb::BBSTYPE::WC3X);
  door::PendingUpgrade p;
  p.USERNAME = "John Smith";
  p.PHONENUM = "913-555-1234";
  p.changeUser = true;
  p.userSet = dir_ / "NOSUCH";
  p.before.assign(1024, 0);
  p.after.assign(1024, 1);
  const std::string record = dir_ / "RBPEND.1";
  ASSERT_EQ(door::WritePendingUpgrade(record, p), plat::kDosOk);
  EXPECT_FALSE(door::SettlePendingUpgrade(run_, 1));
  EXPECT_TRUE(dir_.Exists("RBPEND.1"));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "     Unable to find " + dir_.path() + "NOSUCH",
                       "     Unfinished upgrade of John Smith (913-555-1234) not undone (opening "
                       "the user file); tried again at the next run."}));

  dir_.Write("RBLOG.1", "");
  door::PendingUpgrade q;
  q.state = door::kPendingCommitted;
  q.USERNAME = "John Smith";
  q.PHONENUM = "913-555-1234";
  q.mailSysop = true;
  door::BuildVerifiedMail(door::MessageBuffer(run_), "Jim Sysop", "John Smith", "NEW", "VERIFIED", "1");
  q.message.assign(door::MessageBuffer(run_), door::MessageBuffer(run_) + door::MessageLength(door::MessageBuffer(run_)));
  q.messageDir = dir_ / "NOMSGS/";
  ASSERT_EQ(door::WritePendingUpgrade(record, q), plat::kDosOk);
  EXPECT_TRUE(door::SettlePendingUpgrade(run_, 1));
  EXPECT_FALSE(dir_.Exists("RBPEND.1"));
  ASSERT_EQ(Log().size(), 1u) << ::testing::PrintToString(Log());
  EXPECT_EQ(Log()[0].rfind("     Unfinished upgrade of John Smith (913-555-1234) finished: mail not "
                           "sent (reading the message base. ERROR = ",
                           0),
            0u)
      << Log()[0];
}

// An upgrade an earlier run left unsettled holds up the next one on the node:
// nothing is changed, and the log says why.
TEST_F(UpgradeTest, AnUnsettledUpgradeOnTheNodeHoldsUpTheNext) {
  Board(rb::BBSTYPE::PROBOARD);
  dir_.Write("RBPEND.1", "left by a run the settling could not finish");
  const SetOnDisk before = ReadSet(dir_ / "PROUSERS");
  EXPECT_EQ(Upgrade(), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"     Upgrade of John Smith not started: " + dir_.path() +
                                            "RBPEND.1 holds an unsettled upgrade."});
  EXPECT_EQ(ReadSet(dir_ / "PROUSERS").records, before.records);
  EXPECT_TRUE(Rbdata().keys[0].empty());
}

TEST_F(UpgradeTest, ReverifyingCallerIsUpgradedButNotStoredAgain) {
  Board(rb::BBSTYPE::WC2X);
  ci_.REVERIFY = true;
  EXPECT_EQ(Upgrade(), -1);
  EXPECT_EQ(le::GetU16(&ReadSet(dir_ / "USERFILE").records[2][bbsfixture::kWc2LevelAt]), 20);
  EXPECT_EQ(Rbdata().records.size(), 1u);
}

TEST_F(UpgradeTest, Wildcat2LevelDateAndLevelKey) {
  struct Case {
    bool ld, lld;
    int16_t days;
    uint16_t level;
    int32_t date;
  } cases[] = {{false, false, 0, 20, kCaller.wc2date},
               {true, false, 90, 30, kToday1600 + 90},
               {false, true, 0, 30, kCaller.wc2date}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Board(rb::BBSTYPE::WC2X);
    ci_.LD = c.ld;
    ci_.LLD = c.lld;
    ci_.REVERIFY = true;
    cfg_.DAYSTOMEMO = c.days;
    EXPECT_EQ(Upgrade(), -1);
    const SetOnDisk users = ReadSet(dir_ / "USERFILE");
    ExpectSound(users);
    Bytes expected = bbsfixture::Wc2Record(kCaller, 1);
    le::PutU16(&expected[bbsfixture::kWc2LevelAt], c.level);
    le::PutU32(&expected[bbsfixture::kWc2DateAt], static_cast<uint32_t>(c.date));
    EXPECT_EQ(users.records[2], expected);
    EXPECT_EQ(users.records[1], bbsfixture::Wc2Record(kSysop, 0));
    const std::string newKey = isam::WordToKey(c.level) + isam::PackKey6("SMITH JOHN", 5);
    EXPECT_EQ(users.keys[1], (KeyEntries{{isam::WordToKey(10) + isam::PackKey6("JONES MARY", 5), 3},
                                         {newKey, 2},
                                         {isam::WordToKey(100) + isam::PackKey6("SYSOP JIM", 5), 1}}));
    // The record the key found (2), not the drop file's stale RECNUM (7).
    EXPECT_NE(Local().find("\xFE Writing User Record # 2"), std::string::npos);
    EXPECT_NE(Local().find("\xFE Writing User Index for user # 2"), std::string::npos);
    door::ResetBbsFiles(run_.bbs);
  }
}

TEST_F(UpgradeTest, ProBoardLevelOnly) {
  const bbsfixture::User longName{"Bartholomew Alexander Fitzgerald III", 10, "", 0, 0, 0};
  Board(rb::BBSTYPE::PROBOARD, {kSysop, longName});
  ci_.USERNAME = longName.name;  // found by its first 30 characters
  EXPECT_EQ(Upgrade(), -1);
  const SetOnDisk users = ReadSet(dir_ / "PROUSERS");
  ExpectSound(users);
  Bytes expected = bbsfixture::PbRecord(longName, 1);
  le::PutU16(&expected[bbsfixture::kPbLevelAt], 20);
  EXPECT_EQ(users.records[2], expected);
  // Both name the record read and written (2), not the drop file's RECNUM (7).
  EXPECT_NE(Local().find("\xFE Reading User Record # 2"), std::string::npos);
  EXPECT_NE(Local().find("\xFE Writing User Record # 2"), std::string::npos);
  EXPECT_EQ(Local().find("User Record # 7"), std::string::npos);
  EXPECT_EQ(Rbdata().records.size(), 2u);
}

TEST_F(UpgradeTest, MissingUserFileEndsThroughShutdown) {
  cfg_.BOARDTYPE = rb::BBSTYPE::WC2X;
  EXPECT_EQ(Upgrade(), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"     Unable to find " + dir_.path() + "USERFILE",
                                             "     Upgrade of John Smith not done; nothing was changed."}));
  EXPECT_EQ(Rbdata().records.size(), 1u);
}

TEST_F(UpgradeTest, FullMessageBaseIsFatalIntoRblogDat) {
  Board(rb::BBSTYPE::WC3X);
  {
    isam::FileSet fs = nullptr;
    (void)isam::OpenFileSet(fs, dir_ / "MSG000");
    Bytes status(kMsgStatusBytes, 0);
    le::PutU16(&status[6], 65535);
    le::PutU16(&status[506], 12);
    (void)isam::WriteRecord(fs, 1, status.data());
    // One message below the highest number keeps that number in place.
    isam::RecNo rec = 0;
    (void)isam::InsertRecord(fs, rec, Bytes(kMsgStatusBytes, 0).data());
    (void)isam::InsertKey(fs, 1, rec, isam::WordToKey(1));
    (void)isam::CloseFileSet(fs);
  }
  EXPECT_EQ(Upgrade(), 0);
  EXPECT_EQ(door::SplitTextLines(dir_.Read("RBLOG.DAT")),
            std::vector<std::string>{"Unable to save, message database is full."});
  const std::string notSent =
      "     Mail to the sysop not sent; the upgrade of John Smith stands and the next run on this "
      "node sends the mail.";
  EXPECT_EQ(Log(), std::vector<std::string>{notSent});
  const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
  ExpectSound(msgs);
  EXPECT_EQ(msgs.keys[0].size(), 1u);  // nothing stored
  // The mail comes after the upgrade holds: the caller is in every file.
  EXPECT_EQ(Rbdata().records.size(), 2u);
  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  ExpectSound(users);
  EXPECT_NE(le::GetU16(&users.records[2][bbsfixture::kWc3ExpireAt]), kCaller.expire);
  EXPECT_EQ(door::SplitTextLines(dir_.Read("USERINFO.DAT"))[11], "VERIFIED");
  // The node's next run tries the mail once more, and gives it up when the
  // base is still full: the upgrade stands, nothing is left pending.
  ASSERT_TRUE(dir_.Exists("RBPEND.1"));
  EXPECT_TRUE(door::SettlePendingUpgrade(run_, 1));
  EXPECT_FALSE(dir_.Exists("RBPEND.1"));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       notSent, "     Unfinished upgrade of John Smith (913-555-1234) finished: mail "
                                "not sent (Unable to save, message database is full.)"}));
  EXPECT_EQ(door::SplitTextLines(dir_.Read("RBLOG.DAT")).size(), 2u);
}

TEST_F(UpgradeTest, ConflictMailGoesToTheSysopWhenGotchaMsgIsOn) {
  for (bool gotcha : {false, true}) {
    SCOPED_TRACE(gotcha);
    rbdata_.reset();
    std::filesystem::remove(dir_ / "RBDATA.DAT");
    rbdata_ = std::make_unique<TestRbdata>(dir_.path());
    run_.rbdata = rbdata_->set();
    Board(rb::BBSTYPE::WC3X);
    cfg_.GOTCHA_MSG = gotcha;
    rbdata_->Store("913-555-1234", "Mary Jones");
    Type("\r");
    EXPECT_FALSE(door::DuplicateCheck(run_, ci_));
    (void)isam::UnlockAllFileSets();
    (void)isam::CloseAllFileSets();
    rbdata_->Forget();
    door::ResetBbsFiles(run_.bbs);
    const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
    ExpectSound(msgs);
    ExpectSound(ReadSet(dir_ / "ALLUSERS"));
    ASSERT_EQ(msgs.keys[0].size(), gotcha ? 1u : 0u);
    const uint16_t flags = le::GetU16(&ReadSet(dir_ / "ALLUSERS").records[1][bbsfixture::kWc3ConfFlagsAt]);
    EXPECT_EQ(flags, bbsfixture::kWc3ConfFlags | (gotcha ? kNewMail : 0));
    if (!gotcha) continue;
    const Bytes msg = VarRecord(dir_ / "MSG000", msgs.keys[0][0].second);
    EXPECT_EQ(Str(msg, kMsgSubjectAt), "Phone Number Conflict");
    EXPECT_EQ(std::string(msg.begin() + kMsgHeaderBytes, msg.end()),
              "An attempt was made to use an existing phone number\r\r    BAD USER : John Smith\r"
              "   GOOD USER : Mary Jones\rPHONE NUMBER : 913-555-1234\r\x1A");
  }
}

// ---- another node holding a lock (a second real process) -----------------

// Runs f once the simulated clock has passed ms (from a wait's poll).
class AtMs final : public plat::WaitSource {
 public:
  AtMs(const plat::SimClock& clock, uint64_t ms, std::function<void()> f)
      : clock_(clock), ms_(ms), f_(std::move(f)) {
    plat::AddWaitSource(this);
  }
  ~AtMs() override { plat::RemoveWaitSource(this); }
  void Poll() override {
    if (!done_ && clock_.ElapsedMs() >= ms_) {
      done_ = true;
      f_();
    }
  }

 private:
  const plat::SimClock& clock_;
  uint64_t ms_;
  std::function<void()> f_;
  bool done_ = false;
};

// Collects every text the top right corner showed while the door waited.
class CornerWatch final : public plat::WaitSource {
 public:
  explicit CornerWatch(const plat::HeadlessScreen& s) : screen_(s) { plat::AddWaitSource(this); }
  ~CornerWatch() override { plat::RemoveWaitSource(this); }
  void Poll() override {
    const std::string row = screen_.RowText(0);
    const std::string corner = row.size() > 64 ? row.substr(64) : "";
    if (corner.empty()) return;
    if (seen.empty() || seen.back() != corner) seen.push_back(corner);
    attrs.insert(screen_.At(0, 64).attr);
  }
  std::vector<std::string> seen;
  std::set<uint8_t> attrs;  // of the corner's first cell while it showed text

 private:
  const plat::HeadlessScreen& screen_;
};

// Collects every row the screen showed while the door waited.
class ScreenWatch final : public plat::WaitSource {
 public:
  explicit ScreenWatch(const plat::HeadlessScreen& s) : screen_(s) { plat::AddWaitSource(this); }
  ~ScreenWatch() override { plat::RemoveWaitSource(this); }
  void Poll() override { seen += screen_.Text() + "\n"; }
  std::string seen;

 private:
  const plat::HeadlessScreen& screen_;
};

class UpgradeLockTest : public UpgradeTest {
 protected:
  void SetUp() override {
    UpgradeTest::SetUp();
    cfg_.NETWORK = rb::NETTYPE::MNET;
    isam::SetStationNumber(1);
    isam::SetNetKind(isam::NetKind::NetStation);
    ASSERT_TRUE(Ok(isam::NetStart(true)));
    other_ = rbtest::StartStation(2);
  }
  void TearDown() override {
    other_.reset();
    UpgradeTest::TearDown();
    isam::NetStop();
  }
  // The other node opens dir/name and takes its write lock ("lock": nobody
  // else even opens the set) or a read lock ("rlock": others open it but
  // cannot take the write lock).
  void OtherLocks(const std::string& name, const std::string& how = "rlock") {
    ASSERT_EQ(rbtest::ErrorOf(other_->Send("open " + (dir_ / name))), 0);
    ASSERT_EQ(rbtest::ErrorOf(other_->Send(how)), 0);
  }
  // Whether the other node can take the lock of dir/name now.
  bool OtherCanLock(const std::string& name) {
    other_->Send("close");
    if (rbtest::ErrorOf(other_->Send("open " + (dir_ / name))) != 0) return false;
    const bool ok = rbtest::ErrorOf(other_->Send("lock")) == 0;
    other_->Send("unlock");
    return ok;
  }
  // The other node's lock (how) outlasts the 20 attempts of the step it
  // blocks: the progress lines, the final log line, the line that nothing
  // was changed (no RBDATA entry either), Shutdown.
  void ExpectTwentyAttempts(const std::string& how, const std::string& shown,
                            const std::string& logged) {
    Board(rb::BBSTYPE::WC2X);
    OtherLocks("USERFILE", how);
    ScreenWatch watch(screen_);  // Shutdown clears the screen at the end
    EXPECT_EQ(Upgrade(), 0);
    EXPECT_EQ(clock_->ElapsedMs(), 20u * 500u);
    ASSERT_EQ(Log().size(), 2u);
    const std::string err = Log()[0].substr(Log()[0].rfind(' ') + 1);
    EXPECT_EQ(Log()[0], logged + err);
    EXPECT_EQ(Log()[1], "     Upgrade of John Smith not done; nothing was changed.");
    EXPECT_NE(watch.seen.find(shown + err + " Retry#19"), std::string::npos);
    EXPECT_EQ(Rbdata().records.size(), 1u);
  }
  std::unique_ptr<rbtest::Peer> other_;
};

TEST_F(UpgradeLockTest, UserFileWriteLockedElsewhereOpenFailsAfterTwentyAttempts) {
  ExpectTwentyAttempts("lock", "Error Opening User DataBase File. ERROR = ",
                       "     Error Opening User DataBase File. ERROR = ");
}

TEST_F(UpgradeLockTest, UserFileReadLockedElsewhereLockFailsAfterTwentyAttempts) {
  ExpectTwentyAttempts("rlock", "Error Locking User Database ERROR = ",
                       "     Error Locking User Database Record. ERROR = ");
}

// Another node keeps ALLUSERS beyond the retries (it waits out the message
// base's, say): the Wildcat! 3.x caller is left as before the callback,
// USERINFO.DAT included, and the log says nothing was changed.
TEST_F(UpgradeLockTest, Wildcat3UserFileHeldElsewhereLeavesTheCallerAsBefore) {
  Board(rb::BBSTYPE::WC3X);
  const std::string userInfo = dir_.Read("USERINFO.DAT");
  const SetOnDisk before = ReadSet(dir_ / "ALLUSERS");
  OtherLocks("ALLUSERS", "rlock");
  EXPECT_EQ(Upgrade(), 0);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0].rfind("     Error Locking User Database Record. ERROR = ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "     Upgrade of John Smith not done; nothing was changed.");
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), userInfo);
  EXPECT_FALSE(dir_.Exists("USERINFO.$$$"));
  EXPECT_FALSE(dir_.Exists("RBPEND.1"));
  EXPECT_EQ(Rbdata().records.size(), 1u);
  other_->Send("unlock");
  EXPECT_EQ(ReadSet(dir_ / "ALLUSERS").records, before.records);
  EXPECT_EQ(ReadSet(dir_ / "MSG000").keys[0].size(), 0u);
}

TEST_F(UpgradeLockTest, UserFileReleasedInTime) {
  Board(rb::BBSTYPE::WC2X);
  OtherLocks("USERFILE");
  AtMs release(*clock_, 1600, [&] { other_->Send("unlock"); });
  EXPECT_EQ(Upgrade(), -1);
  EXPECT_NE(Local().find(" Retry#4"), std::string::npos);
  EXPECT_EQ(Local().find(" Retry#5"), std::string::npos);
  const SetOnDisk users = ReadSet(dir_ / "USERFILE");
  ExpectSound(users);
  EXPECT_EQ(le::GetU16(&users.records[2][bbsfixture::kWc2LevelAt]), 20);
}

TEST_F(UpgradeLockTest, MessageBaseLockedIsMailFatalAndLetsEverythingGo) {
  Board(rb::BBSTYPE::WC3X);
  OtherLocks("MSG000");
  CornerWatch corner(screen_);
  EXPECT_EQ(Upgrade(), 0);
  std::vector<std::string> expected;
  for (int n = 0; n < 20; ++n) expected.push_back("Lock retry #" + std::to_string(n));
  EXPECT_EQ(corner.seen, expected);
  EXPECT_EQ(clock_->ElapsedMs(), 20u * 1000u);  // 21 attempts, a second apart
  EXPECT_EQ(screen_.RowText(0).size() > 64 ? screen_.RowText(0).substr(64) : "", "");
  EXPECT_EQ(corner.attrs, std::set<uint8_t>{0x1F});  // bright white on blue
  const auto fatal = door::SplitTextLines(dir_.Read("RBLOG.DAT"));
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0].rfind("Unable to lock file MSG ERROR = ", 0), 0u) << fatal[0];
  // Every lock of this node is gone: the other node takes them.
  other_->Send("unlock");
  EXPECT_TRUE(OtherCanLock("ALLUSERS"));
  EXPECT_TRUE(OtherCanLock("MSG000"));
  ExpectSound(ReadSet(dir_ / "MSG000"));
  EXPECT_EQ(ReadSet(dir_ / "MSG000").keys[0].size(), 0u);
}

TEST_F(UpgradeLockTest, MessageBaseReleasedInTime) {
  Board(rb::BBSTYPE::WC3X);
  OtherLocks("MSG000");
  AtMs release(*clock_, 2500, [&] { other_->Send("unlock"); });
  EXPECT_EQ(Upgrade(), -1);
  EXPECT_EQ(ReadSet(dir_ / "MSG000").keys[0].size(), 1u);
  EXPECT_EQ(screen_.RowText(0).size() > 64 ? screen_.RowText(0).substr(64) : "", "");
  EXPECT_FALSE(dir_.Exists("RBLOG.DAT"));
}

// RBDATA shared with the other node, opened as the run opens it.
class RbdataLockTest : public UpgradeLockTest {
 protected:
  void SetUp() override {
    UpgradeLockTest::SetUp();
    rbdata_.reset();
    std::filesystem::remove(dir_ / "RBDATA.DAT");
    (void)isam::ReservePageCache(rbtest::kDoorRunReserve);  // the engine and the network are on
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(rb::OpenRbdata(dir_.path(), fs, door::RbdataOutputOf(run_))));  // created
    (void)isam::CloseSharedFileSet(fs);
    ASSERT_TRUE(Ok(rb::OpenRbdata(dir_.path(), run_.rbdata, door::RbdataOutputOf(run_))));
    // The user file the conflict path opens.
    ASSERT_EQ(bbsfixture::CreateWildcat3Users(dir_ / "ALLUSERS", {}), "");
  }
  void TearDown() override {
    (void)isam::UnlockAllFileSets();
    (void)isam::CloseAllFileSets();
    isam::ReleasePageCache();
    UpgradeLockTest::TearDown();
  }
  int Check() {
    Type("\r");
    try {
      return door::DuplicateCheck(run_, ci_) ? 1 : 0;
    } catch (const RunEnded& e) {
      return 100 + e.code;
    }
  }
};

TEST_F(RbdataLockTest, DuplicateCheckWaitsForTheOtherNodesWrite) {
  OtherLocks("RBDATA", "lock");
  AtMs release(*clock_, 1200, [&] {
    other_->Send("append 913-555-1234 Mary_Jones");  // stored under its lock
    other_->Send("unlock");
  });
  EXPECT_EQ(Check(), 0) << ::testing::PrintToString(Log());  // a conflict, not a free number
  EXPECT_EQ(Log()[0], "     John Smith attempted to use an existing Phone number 913-555-1234");
}

TEST_F(RbdataLockTest, DuplicateCheckEndsTheRunWhenTheLockStays) {
  OtherLocks("RBDATA", "lock");
  EXPECT_EQ(Check(), 100);
  EXPECT_EQ(clock_->ElapsedMs(), 19u * 500u);  // 20 attempts
  ASSERT_EQ(Log().size(), 1u) << ::testing::PrintToString(Log());
  EXPECT_EQ(Log()[0].rfind("     Error Reading RB Database. ERROR = ", 0), 0u) << Log()[0];
}

TEST_F(RbdataLockTest, OpenWaitsForTheOtherNodesLockOrGivesUpAfterTwentyAttempts) {
  (void)isam::CloseSharedFileSet(run_.rbdata);
  OtherLocks("RBDATA", "lock");
  {
    AtMs release(*clock_, 1200, [&] { other_->Send("unlock"); });
    EXPECT_TRUE(Ok(rb::OpenRbdata(dir_.path(), run_.rbdata, door::RbdataOutputOf(run_))));
    EXPECT_TRUE(Log().empty());
  }
  (void)isam::CloseSharedFileSet(run_.rbdata);
  ASSERT_EQ(rbtest::ErrorOf(other_->Send("lock")), 0);
  const uint64_t start = clock_->ElapsedMs();
  EXPECT_FALSE(rb::OpenRbdata(dir_.path(), run_.rbdata, door::RbdataOutputOf(run_)).Ok());
  EXPECT_EQ(clock_->ElapsedMs() - start, 19u * 500u);
  EXPECT_EQ(Log(), std::vector<std::string>{"     Error Opening RB Database. ERROR = 10355"});
}

// Another node stores the number between this caller's screening and the
// upgrade: the upgrade sees it under RBDATA's lock before it changes
// anything and goes the conflict path.  Nobody is upgraded by the number
// twice; no record goes in without its keys.
TEST_F(RbdataLockTest, NumberStoredElsewhereMeanwhileGoesTheConflictPath) {
  cfg_.BOARDTYPE = rb::BBSTYPE::PROBOARD;
  ASSERT_EQ(bbsfixture::LayDownBoard("PROBOARD", dir_.path(), {kSysop, kCaller}), "");
  EXPECT_EQ(Check(), 1);  // free at the check
  OtherLocks("RBDATA", "lock");
  ASSERT_EQ(other_->Send("append 913-555-1234 Mary_Jones"), "0 1");
  AtMs release(*clock_, 700, [&] { other_->Send("unlock"); });
  Type("\r");  // the Enter the gotcha screen waits for
  EXPECT_EQ(Upgrade(), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "     John Smith attempted to use an existing Phone number 913-555-1234",
                       "     This Phone number belongs to Mary Jones : 913-555-1234"}));
  const SetOnDisk rbdata = Rbdata();
  ExpectSound(rbdata);
  ASSERT_EQ(rbdata.records.size(), 2u);  // Mary's record only
  EXPECT_EQ(rb::DecodeRbdata(rbdata.records[1].data()).NAME, "Mary Jones");
  EXPECT_EQ(le::GetU16(&ReadSet(dir_ / "PROUSERS").records[2][bbsfixture::kPbLevelAt]),
            kCaller.level)
      << "not upgraded";
}

// Two nodes verify two callers at the same moment on one board: one user
// file, one message base, one RBDATA, NETWORK MNET.
void UpgradeTest::TwoNodes(const bbsfixture::User& a, const bbsfixture::User& b,
                           const std::pair<std::string, std::string> (&callers)[2]) {
  Board(rb::BBSTYPE::WC3X, {kSysop, a, b});
  (void)isam::CloseAllFileSets();  // RBDATA is the nodes' now
  rbdata_->Forget();
  std::vector<std::unique_ptr<rbtest::Peer>> nodes;
  for (int node = 1; node <= 2; ++node) {
    const std::string drop = "N" + std::to_string(node);
    std::filesystem::create_directory(dir_ / drop);
    ASSERT_EQ(bbsfixture::WriteUserInfo(dir_ / (drop + "/USERINFO.DAT"), "X", "NEW"), "");
    nodes.push_back(std::make_unique<rbtest::Peer>(
        rbtest::BuiltProgram("tests/door_logic/upgrade_worker"), std::vector<std::string>{},
        std::map<std::string, std::string>{}, dir_.path()));
    const auto& [name, phone] = callers[node - 1];
    ASSERT_EQ(nodes.back()->Send("setup " + dir_.path() + " " + std::to_string(node) + " " + name +
                                 " " + phone),
              "0");
  }
  for (auto& n : nodes) ASSERT_EQ(n->Send("go"), "started");
  for (auto& n : nodes) {
    const int status = n->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(UpgradeTest, TwoNodesAtTheSameMoment) {
  const bbsfixture::User a{"Ann Able", 10, "", 100, 0, 0}, b{"Bob Baker", 10, "", 100, 0, 0};
  TwoNodes(a, b, {{"Ann_Able", "913-555-0001"}, {"Bob_Baker", "913-555-0002"}});
  EXPECT_FALSE(dir_.Exists("RBLOG.1")) << dir_.Read("RBLOG.1");
  EXPECT_FALSE(dir_.Exists("RBLOG.2")) << dir_.Read("RBLOG.2");
  EXPECT_FALSE(dir_.Exists("RBLOG.DAT"));

  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  ExpectSound(users);
  EXPECT_EQ(Str(users.records[2], bbsfixture::kWc3PhoneAt), "913-555-0001");
  EXPECT_EQ(Str(users.records[3], bbsfixture::kWc3PhoneAt), "913-555-0002");
  EXPECT_EQ(le::GetU16(&users.records[1][bbsfixture::kWc3ConfFlagsAt]), bbsfixture::kWc3ConfFlags | kNewMail);
  const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
  ExpectSound(msgs);
  ASSERT_EQ(msgs.keys[0].size(), 2u);
  EXPECT_EQ(msgs.keys[0][0].first, isam::WordToKey(1));
  EXPECT_EQ(msgs.keys[0][1].first, isam::WordToKey(2));
  EXPECT_EQ(le::GetU16(&msgs.records[1][4]), 1);
  EXPECT_EQ(le::GetU16(&msgs.records[1][6]), 2);
  EXPECT_EQ(le::GetU16(&msgs.records[1][8]), 2);
  std::set<std::string> firstLines;
  for (const auto& [key, rec] : msgs.keys[0]) {
    const Bytes m = VarRecord(dir_ / "MSG000", rec);
    const std::string text(m.begin() + kMsgHeaderBytes, m.end());
    firstLines.insert(text.substr(0, text.find('\r')));
  }
  EXPECT_EQ(firstLines, (std::set<std::string>{"Ann Able Was Verified", "Bob Baker Was Verified"}));
  const std::string node = dir_.Read("NODEINFO.DAT");
  EXPECT_EQ(node[51], 2);
  EXPECT_EQ(node[57], 2);
  const SetOnDisk rbdata = Rbdata();
  ExpectSound(rbdata);
  ASSERT_EQ(rbdata.keys[0].size(), 2u);
  EXPECT_EQ(rbdata.keys[0][0].first, rb::PhoneKey("913-555-0001"));
  EXPECT_EQ(rbdata.keys[0][1].first, rb::PhoneKey("913-555-0002"));
  EXPECT_EQ(rbdata.keys[1].size(), 2u);
}

// Two nodes verify the same new number at the same moment: the one that
// takes RBDATA's lock first is upgraded; the other finds the number under
// the lock before it changes anything and goes the conflict path.  The
// number verifies one account.
TEST_F(UpgradeTest, TwoNodesVerifyingTheSameNumberAtOnce) {
  const bbsfixture::User a{"Ann Able", 10, "", 100, 0, 0}, b{"Bob Baker", 10, "", 100, 0, 0};
  TwoNodes(a, b, {{"Ann_Able", "913-555-0001"}, {"Bob_Baker", "913-555-0001"}});
  const SetOnDisk rbdata = Rbdata();
  ExpectSound(rbdata);
  ASSERT_EQ(rbdata.keys[0].size(), 1u) << "the number is stored once";
  const std::string owner = rb::DecodeRbdata(rbdata.records[rbdata.keys[0][0].second].data()).NAME;
  ASSERT_TRUE(owner == "Ann Able" || owner == "Bob Baker") << owner;
  const int winner = owner == "Ann Able" ? 1 : 2, loser = 3 - winner;
  const std::string loserName = loser == 1 ? "Ann Able" : "Bob Baker";
  EXPECT_EQ(Log(loser), (std::vector<std::string>{
                            "     " + loserName + " attempted to use an existing Phone number 913-555-0001",
                            "     This Phone number belongs to " + owner + " : 913-555-0001"}));
  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  ExpectSound(users);
  EXPECT_EQ(Str(users.records[static_cast<std::size_t>(winner + 1)], bbsfixture::kWc3PhoneAt), "913-555-0001");
  EXPECT_EQ(users.records[static_cast<std::size_t>(loser + 1)],
            bbsfixture::Wc3Record(loser == 1 ? a : b, static_cast<std::size_t>(loser)))
      << "the loser's record is as it was";
  EXPECT_EQ(door::SplitTextLines(dir_.Read("N" + std::to_string(winner) + "/USERINFO.DAT"))[11], "VERIFIED");
  EXPECT_EQ(door::SplitTextLines(dir_.Read("N" + std::to_string(loser) + "/USERINFO.DAT"))[11], "NEW");
  const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
  ExpectSound(msgs);
  EXPECT_EQ(msgs.keys[0].size(), 1u) << "one verification mailed";
  EXPECT_FALSE(dir_.Exists("RBPEND.1"));
  EXPECT_FALSE(dir_.Exists("RBPEND.2"));
}

// The retry budget of a BBS database step, shared by a read and the write
// that follows it: 19 failed reads leave exactly one write attempt.
// A node that runs out of file handles partway (the BBS's FILES limit,
// ulimit -n): whatever the limit, every failure line names the host's
// reason, never a damaged set (10010) or a missing file (9903).  Each limit
// in a child, which settles what the last one left and opens RBDATA as the
// run does (the parent's handles are not the child's).
TEST_F(UpgradeTest, OutOfFileHandlesIsReportedAsSuch) {
  rbdata_.reset();
  run_.rbdata = nullptr;
  isam::ReleasePageCache();
  (void)isam::ReservePageCache(rbtest::kDoorRunReserve);
  std::set<std::string> seen;
  for (int spare = 0; spare < 14; ++spare) {
    SCOPED_TRACE(spare);
    Board(rb::BBSTYPE::WC2X);
    for (const char* f : {"RBDATA.DAT", "RBDATA.IX", "RBDATA.DIA"}) std::filesystem::remove(dir_ / f);
    dir_.Write("RBLOG.1", "");
    const rbtest::ChildResult r = rbtest::RunChild([&] {
      // A run the limit cut off partway is settled as the next run does.
      door::SettlePendingUpgrade(run_, 1);
      if (!rb::OpenRbdata(dir_.path(), run_.rbdata, {}).Ok()) ::_exit(99);
      const int lowestFree = ::open("/dev/null", O_RDONLY);
      ::close(lowestFree);
      const auto limit = static_cast<rlim_t>(lowestFree + spare);
      const rlimit low{limit, limit};
      ::setrlimit(RLIMIT_NOFILE, &low);
      Upgrade();
    });
    const std::string log = dir_.Read("RBLOG.1");
    EXPECT_EQ(log.find("10010"), std::string::npos) << log;
    EXPECT_EQ(log.find("9903"), std::string::npos) << log;
    if (log.find("ERROR = ") != std::string::npos) {
      EXPECT_NE(log.find("ERROR = 9901 (too many open files)"), std::string::npos) << log;
      seen.insert("engine");
    }
    if (r.exited && r.code == plat::kDosTooManyOpenFiles) seen.insert("run-time stop");
    if (r.exited && r.code == 0 && log.empty()) seen.insert("done");
    door::ResetBbsFiles(run_.bbs);
  }
  EXPECT_TRUE(seen.count("engine") && seen.count("done")) << "the limits tried reach both";
}

TEST_F(UpgradeTest, ReadAndWriteShareOneBudgetOfTwentyFailures) {
  int failures = 0, reads = 0, writes = 0;
  const auto failing = [](int* calls, int failFor) {
    return [calls, failFor] { return isam::Status(++*calls > failFor ? 0 : 10355); };
  };
  const door::BbsOutput s{nullptr, [&](std::string_view) {}, LogLine()};
  EXPECT_TRUE(door::RetryBbsStep(s, &failures, failing(&reads, 19), "R ", "     read ").Ok());
  EXPECT_EQ(reads, 20);
  EXPECT_EQ(clock_->ElapsedMs(), 19u * 500u);
  EXPECT_FALSE(door::RetryBbsStep(s, &failures, failing(&writes, 5), "W ", "     write ").Ok());
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"     write 10355"});
}

TEST_F(UpgradeTest, SysopMissingFromTheUserFileKeepsTheMessageButFlagsNothing) {
  Board(rb::BBSTYPE::WC3X, {kCaller, kOther});  // MAKEWILD.DAT names John Smith ...
  ASSERT_EQ(bbsfixture::WriteMakeWild(dir_ / "MAKEWILD.DAT", "Sam", "Nobody"), "");
  const std::string mw = dir_.Read("MAKEWILD.DAT");
  std::copy(mw.begin(), mw.end(), run_.bbs.wildcat.makewild.begin());  // ... now Sam Nobody
  EXPECT_EQ(Upgrade(), -1) << "the upgrade stands: the run goes on to tell the caller";
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Unable to Send Mail to SAM NOBODY",
                       "     Mail to the sysop not sent; the upgrade of John Smith stands and the "
                       "next run on this node sends the mail."}));
  const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
  ExpectSound(msgs);
  EXPECT_EQ(msgs.keys[0].size(), 1u);
  const SetOnDisk users = ReadSet(dir_ / "ALLUSERS");
  for (std::size_t n = 1; n < users.records.size(); ++n)
    EXPECT_EQ(le::GetU16(&users.records[n][bbsfixture::kWc3ConfFlagsAt]), bbsfixture::kWc3ConfFlags) << n;
}

// A read or write of the user file that the host fails (an injected device
// error on the real file) is retried, the read and the write of one record
// drawing on one budget; the record lands as it should and nothing is logged.
// The fault is armed by the progress line shown right before the step.
class UserFileFaultTest : public UpgradeTest {
 protected:
  void TearDown() override {
    plat::testing::ResetFaults();
    UpgradeTest::TearDown();
  }
  // A screen that records the progress lines and arms a fault at each line
  // that begins with one of `arm` (a read fault for "Reading", else a write).
  door::BbsOutput Armed(std::vector<std::string> arm) {
    return {nullptr, [this, arm](std::string_view line) {
              shown_.emplace_back(line);
              for (const std::string& a : arm) {
                if (line.substr(2, a.size()) != a) continue;
                if (a.rfind("Reading", 0) == 0) {
                  // A record the engine holds in its page cache is read
                  // without the host: forget it, so the read reaches the
                  // file.  The engine reads a whole block first and the
                  // record alone when that fails: fail both.
                  if (Users().fs) isam::cache::DropData(*Users().fs);
                  plat::testing::FailNthRead(1, EIO, 1, 2);
                } else {
                  plat::testing::FailNthWrite(1, EIO);
                }
              }
            },
            LogLine()};
  }
  door::VerifiedCaller Caller() const {
    return {ci_.USERNAME, ci_.PHONENUM, ci_.LEVEL, ci_.RECNUM, false, 0, 0};
  }
  std::vector<std::string> shown_;
};

TEST_F(UserFileFaultTest, ProBoardReadAndWriteFailOnceEach) {
  Board(rb::BBSTYPE::PROBOARD);
  const door::BbsResult r = door::UpgradeProBoard(
      cfg_, Armed({"Reading User Record", "Writing User Record"}), Users(), Caller());
  EXPECT_TRUE(r.GoOn());
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "\xFE Opening User DataBase File", "\xFE Locking User DataBase",
                        "\xFE Reading User Record # 2",
                        "\xFE Error Reading ProBoard User Record. ERROR = 10363 Retry#1",
                        "\xFE Writing User Record # 2",
                        // The write goes on with the read's budget; its
                        // unit was taken back whole (10005) and is done again.
                        "\xFE Error Writing ProBoard User Record. ERROR = 10005 Retry#2"}));
  EXPECT_EQ(clock_->ElapsedMs(), 2u * 500u);
  Settle();
  const SetOnDisk users = ReadSet(dir_ / "PROUSERS");
  ExpectSound(users);
  Bytes expected = bbsfixture::PbRecord(kCaller, 1);
  le::PutU16(&expected[bbsfixture::kPbLevelAt], 20);
  EXPECT_EQ(users.records[2], expected);
  EXPECT_TRUE(Log().empty()) << Log()[0];
}

TEST_F(UserFileFaultTest, WildcatWriteFailsOnce) {
  cfg_.ADD_PHONE = true;
  for (rb::BBSTYPE type : {rb::BBSTYPE::WC2X, rb::BBSTYPE::WC3X}) {
    SCOPED_TRACE(static_cast<int>(type));
    Board(type);
    shown_.clear();
    const door::BbsOutput s = Armed({"Writing User Record"});
    bool changed = false;
    const door::BbsResult r = type == rb::BBSTYPE::WC2X
                                  ? door::UpgradeWildcat2(cfg_, s, Users(), Caller())
                                  : door::UpgradeWildcat3(cfg_, s, Users(), Caller(), &changed);
    EXPECT_TRUE(r.GoOn());
    // The record and its key move are one unit: the failed write takes both
    // back, and the unit is done again (the index line shown each time).
    const auto failed = std::find_if(shown_.begin(), shown_.end(), [](const std::string& l) {
      return l.rfind("\xFE Error Writing Wildcat User Record. ERROR = ", 0) == 0;
    });
    ASSERT_NE(failed, shown_.end()) << ::testing::PrintToString(shown_);
    EXPECT_EQ(failed->substr(failed->size() - 8), " Retry#1");
    EXPECT_EQ(std::count_if(shown_.begin(), shown_.end(),
                            [](const std::string& l) { return l.find("Error") != std::string::npos; }),
              1);
    Settle();
    const bool wc2 = type == rb::BBSTYPE::WC2X;
    const SetOnDisk users = ReadSet(dir_ / (wc2 ? "USERFILE" : "ALLUSERS"));
    ExpectSound(users);
    Bytes expected = wc2 ? bbsfixture::Wc2Record(kCaller, 1)
                         : Wc3Expected(bbsfixture::Wc3Record(kCaller, 1), "913-555-1234",
                                       kCaller.expire, kCaller.date);
    if (wc2) le::PutU16(&expected[bbsfixture::kWc2LevelAt], 20);
    EXPECT_EQ(users.records[2], expected);
    EXPECT_TRUE(Log().empty()) << Log()[0];
    door::ResetBbsFiles(run_.bbs);
  }
}

// The host fails one write of the message base after it was opened, each
// write of the post in turn (each run in a child process, which a failed
// write after the post ends as a run-time error).  The post is one unit, so
// a failure there is the message base's fatal end (every set closed, one
// line in RBLOG.DAT) with MSG000 as it was: no message in key 1, the status
// record unchanged.  A failed write of the open itself is retried, and the
// post goes in.
TEST_F(UserFileFaultTest, MessageBaseWriteFailureIsMailFatal) {
  int fatal = 0;
  for (uint64_t n = 1; n < 80; ++n) {
    SCOPED_TRACE("failed write " + std::to_string(n));
    Board(rb::BBSTYPE::WC3X);
    const Bytes status = ReadSet(dir_ / "MSG000").records.at(1);
    dir_.Write("RBLOG.DAT", "");
    const rbtest::ChildResult run = rbtest::RunChild([&] {
      if (!door::OpenUserDb(cfg_, {nullptr, nullptr, LogLine()}, Users().fs, dir_ / "ALLUSERS")
               .GoOn())
        return;
      door::BuildVerifiedMail(door::MessageBuffer(run_), "Jim Sysop", "John Smith", "A", "B", "1");
      const door::BbsOutput s{nullptr,
                              [&](std::string_view l) {
                                if (l == "\xFE Opening Message DataBase File")
                                  plat::testing::FailNthWrite(n, EIO);
                              },
                              LogLine()};
      try {
        door::Follow(run_, door::PostMail(cfg_, s, run_.bbs.mail, Users(), dir_.path(),
                                    door::MessageBuffer(run_)));
        rbtest::Report("posted");
      } catch (const RunEnded& e) {
        rbtest::Report(e.code == 0 ? "fatal" : "ended " + std::to_string(e.code));
      }
    });
    const SetOnDisk msgs = ReadSet(dir_ / "MSG000");
    ExpectSound(msgs);
    if (run.out == "fatal") {
      ++fatal;
      const std::string line = dir_.Read("RBLOG.DAT");
      EXPECT_TRUE(line.rfind("Error adding message ERROR = ", 0) == 0 ||
                  line.rfind("Error adding key in conference ERROR = ", 0) == 0)
          << line;
      EXPECT_TRUE(msgs.keys[0].empty());
      EXPECT_EQ(msgs.records.at(1), status);
    } else {
      // Posted: the failure was retried, or came after the post (the run
      // ended by the run-time error).
      EXPECT_TRUE(run.out == "posted" || (run.exited && run.out.empty())) << run.out << run.err;
      EXPECT_EQ(msgs.keys[0].size(), 1u);
      if (run.out.empty()) break;  // the writes of the post are behind
    }
    door::ResetBbsFiles(run_.bbs);
    if (HasFailure()) break;
  }
  EXPECT_GT(fatal, 0);
}

TEST(NameKeys, LastFirstAndTheKeysBuiltFromIt) {
  const struct {
    std::string name, lastFirst;
  } cases[] = {{"John Q Smith", "SMITH JOHN Q"},
               {"smith", "SMITH"},
               {"John Smith ", " JOHN SMITH"},  // the text after the last blank is empty
               {std::string(30, 'a') + " " + std::string(30, 'b'),
                std::string(30, 'B') + " " + std::string(9, 'A')},
               // Only the first 80 characters are looked at for the blank.
               {std::string(80, 'x') + " Jones", std::string(40, 'X')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door::LastFirst(c.name), c.lastFirst);
    EXPECT_EQ(door::UserNameKey(c.name, 23), isam::PackKey6(c.lastFirst, 23));
    EXPECT_EQ(door::Wc3NameKey(c.name), isam::PackKey6(c.lastFirst, 19));
  }
  // The message keys' name: 25 characters, not the 2 bits of a 26th that a
  // 19-byte key could hold.
  const std::string az = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(door::ShortNameKey(az), isam::PackKey6(az.substr(0, 25), 19));
  EXPECT_NE(door::ShortNameKey(az), isam::PackKey6(az, 19));
  EXPECT_EQ(door::Wc3NameKey("Q " + az), isam::PackKey6(az + " Q", 19));  // the user key keeps them
  EXPECT_NE(door::Wc3NameKey("Q " + az), isam::PackKey6(az.substr(0, 25), 19));
}

TEST(MailText, LinesAreCutTo80AndTheConflictMailHasFiveLines) {
  std::vector<uint8_t> buf(door::kMessageBytes, 0xEE);
  const std::string longName(90, 'X');
  door::BuildVerifiedMail(buf.data(), "jim sysop", longName, "A", "B", "1");
  const std::string text(reinterpret_cast<const char*>(&buf[kMsgHeaderBytes]),
                         le::GetU16(&buf[kMsgTextLenAt]));
  // The first line, CR included, is cut to 80: it loses " Was Verified" and
  // its CR; the empty second line follows at once.
  EXPECT_EQ(text.substr(0, 93), std::string(80, 'X') + "\r     Date : ");
  EXPECT_EQ(Str(buf, kMsgToAt), "JIM SYSOP");
  EXPECT_EQ(buf[kMsgHeaderBytes + text.size()], 0);  // the rest of the buffer cleared

  door::BuildConflictMail(buf.data(), "Jim Sysop", "John Smith", "Mary Jones", "913-555-1234");
  EXPECT_EQ(Str(buf, kMsgSubjectAt), "Phone Number Conflict");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buf[kMsgHeaderBytes]),
                        le::GetU16(&buf[kMsgTextLenAt])),
            "An attempt was made to use an existing phone number\r\r    BAD USER : John Smith\r"
            "   GOOD USER : Mary Jones\rPHONE NUMBER : 913-555-1234\r\x1A");
}

}  // namespace
}  // namespace rbtest
