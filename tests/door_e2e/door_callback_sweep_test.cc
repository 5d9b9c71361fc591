// The whole callback cut off at every write it makes: killed (as a power cut
// or kill -9), hung up on (SIGHUP, the exit chain runs) or with that one
// write failed by a full disk (ENOSPC), on each board type.  Each cut-off
// run is a child process on the simulated clock; the node's next run (the
// next caller, in this process) then settles what it left.  Afterwards:
//   * every file set is sound: the trees, RBDATA's keys against its records,
//     the user file's moved key and the message base's keys against theirs,
//     no modified mark;
//   * the cut-off caller is verified in every file or in none: RBDATA's
//     entry, the user record, USERINFO.DAT as the BBS read it when the run
//     ended, and the sysop's message (exactly one);
//   * the next caller on the node is served: called back and validated.
//
// Every write is swept, killed and failed, on every board type with the
// BBS's files shared (PROT_TYPE NONE) and journaled (FULL); the hang-up at
// every second write.  A whole sweep of one board takes well under a second
// (a few seconds under the sanitizers), so CI runs all of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "common/rbdata.h"
#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/varrec.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/le_bytes.h"
#include "platform/process.h"
#include "tests/door_e2e/door_run.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* kCaller = "JOHN Q PUBLIC";
constexpr const char* kCallerPhone = "913-555-1234";
constexpr const char* kNextCaller = "MARY JONES";
constexpr const char* kNextPhone = "913-555-7777";
constexpr std::size_t kNameAt = 4;
constexpr std::size_t kWc2LevelAt = 228, kPbLevelAt = 132, kWc3ExpireAt = 804;
constexpr uint16_t kLevelBefore = 20, kLevelAfter = 30;
constexpr std::size_t kMsgHeader = 247;

std::vector<Reply> CallerTyping() {
  return {{"Ringback Professional v1.0", "x"},
          {"uit back to BBS : ", "Y"},
          {"What is your Password ? ", "secret\r"},
          {" are you sure ? ", "Y"}};
}

// How a run is cut off at its n-th write.
enum class Cut { kKill, kHangUp, kDiskFull };

void Arm(Cut cut, uint64_t n) {
  switch (cut) {
    case Cut::kKill: plat::testing::KillAtNthWrite(n); break;
    case Cut::kHangUp: plat::testing::SignalAtNthWrite(n, SIGHUP); break;
    case Cut::kDiskFull: plat::testing::FailNthWrite(n, ENOSPC); break;
  }
}

const char* CutName(Cut cut) {
  return cut == Cut::kKill ? "killed" : cut == Cut::kHangUp ? "hung up on" : "disk full";
}

struct BoardCase {
  const char* name;
  rb::BBSTYPE board;
  const char* fixture;  // bbsfixture's board name
  const char* userSet;
  rb::PTYPE prottype;   // how the BBS's files are opened: shared, or journaled
  bool firstCaller = false;  // the board has no RBDATA yet: the run creates it
};

// A file set as it lies on disk: its records (deleted ones left out), its
// keys' entries, and what is wrong with it.
struct SetOnDisk {
  std::map<isam::RecNo, Bytes> records;
  std::vector<std::multiset<std::pair<std::string, isam::RecNo>>> keys;
  std::vector<std::string> problems;
};

SetOnDisk ReadSet(const std::string& base, bool variable = false) {
  SetOnDisk out;
  isam::FileSet set = nullptr;
  bool mark = false;
  if (const isam::Status opened = isam::OpenFileSetReadOnly(set, base, &mark); !opened.Ok()) {
    out.problems.push_back(base + ": open " + std::to_string(opened.Error()));
    return out;
  }
  if (mark) out.problems.push_back(base + ": modified mark set");
  for (const std::string& p : isam::CheckFileSet(set)) out.problems.push_back(base + ": " + p);
  isam::FileSetInfo info;
  (void)isam::DescribeFileSet(set, info);  // an open set: nothing can fail
  for (int k = 1; k <= info.keyCount; ++k) {
    std::multiset<std::pair<std::string, isam::RecNo>> entries;
    (void)isam::ResetCursor(set, k);
    for (;;) {
      isam::RecNo rec = 0;
      std::string key;
      if (!isam::StepNext(set, k, rec, key).Ok()) break;
      entries.emplace(key, rec);
    }
    out.keys.push_back(entries);
  }
  if (variable) {  // the messages, by key 1
    if (!out.keys.empty()) {
      for (const auto& [key, rec] : out.keys[0]) {
        Bytes m;
        if (isam::ReadVarRecord(set, rec, m).Ok()) out.records[rec] = m;
      }
    }
  } else {
    for (isam::RecNo n = 1; n <= info.allocated; ++n) {
      Bytes r(static_cast<std::size_t>(info.recordLength));
      if (isam::ReadRecord(set, n, r.data()).Ok() && plat::le::GetU32(r.data()) == 0)
        out.records[n] = r;
    }
  }
  (void)isam::CloseFileSet(set);
  return out;
}

// Key k's entries against the ones build makes of the records.
void CheckKey(SetOnDisk& s, const std::string& what, std::size_t k,
              const std::function<std::string(const Bytes&)>& build) {
  if (k > s.keys.size()) return;
  std::multiset<std::pair<std::string, isam::RecNo>> want;
  for (const auto& [rec, bytes] : s.records) {
    const std::string key = build(bytes);
    if (!key.empty()) want.emplace(key, rec);
  }
  if (want != s.keys[k - 1]) s.problems.push_back(what + ": key " + std::to_string(k) + " out of step with the records");
}

std::string Name(const Bytes& r) {
  return r.size() > kNameAt ? std::string(reinterpret_cast<const char*>(&r[kNameAt + 1]), r[kNameAt])
                            : std::string();
}

// Where the cut-off caller stands in each file.
struct Standing {
  bool rbdata = false;    // RBDATA holds the number under the caller's name
  bool user = false;      // the user record carries the upgrade
  bool userInfo = false;  // USERINFO.DAT (as the BBS read it) names the new profile
  int mails = 0;          // the sysop's messages about the caller
  std::vector<std::string> problems;
};

class CallbackSweep : public DoorRun, public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    template_ = rbtest::MakeTempDir("sweep_node");
    board_ = GetParam();
    cfg_ = BaseConfig(board_.board);
    cfg_.NETWORK = rb::NETTYPE::MNET;  // the multi-user locking and the journal
    cfg_.SCREEN_WAIT = 1;
    cfg_.VERIFY_MSG = true;
    cfg_.ADD_PHONE = true;
    cfg_.SECLEV[0].EXPIREDATE = 30;
    cfg_.PROTTYPE = board_.prottype;
    WriteConfig(cfg_);
    LayDownBoard(board_.fixture, {"JAMES SYSOP", kCaller, kNextCaller});
    // The register holds a number already, or (the first caller on a new
    // board) is not there yet and the run creates it.
    if (!board_.firstCaller) StoreNumber("316-555-0000", "JAMES SYSOP");
    WriteCaller(kCaller, kCallerPhone);
    for (const auto& e : fs::directory_iterator(dir_)) fs::copy(e.path(), fs::path(template_) / e.path().filename());
  }
  void TearDown() override {
    rbtest::RemoveTree(template_);
    DoorRun::TearDown();
  }
  bool Wildcat3() const { return board_.board == rb::BBSTYPE::WC3X; }

  void WriteCaller(const std::string& name, const std::string& phone) {
    if (Wildcat3()) {
      // The drop files, with the Wildcat! system files kept as bbsfixture
      // laid them down (the message base where CONFDESC.DAT says).
      std::string makewild, confdesc;
      plat::DosReadWholeFile((dir_ / "MAKEWILD.DAT").string(), &makewild);
      plat::DosReadWholeFile((dir_ / "CONFDESC.DAT").string(), &confdesc);
      WriteDoorSys(name, phone, "NEW", 2);
      WriteFile("MAKEWILD.DAT", makewild);
      WriteFile("CONFDESC.DAT", confdesc);
    } else {
      WriteCallInfo(name, phone, "20", 2);
    }
  }
  void Restore() {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(template_)) fs::copy(e.path(), dir_ / e.path().filename());
  }

  // The caller's whole callback in a child, cut off at its n-th write.
  // false: the run ended before its n-th write (the sweep is through).
  bool RunCutOff(Cut cut, uint64_t n, std::string* how) {
    const rbtest::ChildResult r = rbtest::RunChild([&] {
      char program[] = "rbdoor";
      char* argv[] = {program, nullptr};
      plat::ProcessStart(1, argv);  // the signal handlers a hang-up needs
      ScriptCaller(CallerTyping());
      callerOwned_->dialReplies = {Connect()};
      Arm(cut, n);
      const uint64_t before = plat::testing::WriteCount();
      const int code = Run({});
      rbtest::Report(plat::testing::WriteCount() - before < n ? "short" : "ended " + std::to_string(code));
    });
    *how = r.exited ? "exit " + std::to_string(r.code) + " " + r.out : "signal " + std::to_string(r.code);
    return r.out != "short";
  }

  // The next caller on the node: called back and validated.
  void ExpectNextCallerServed() {
    WriteCaller(kNextCaller, kNextPhone);
    ScriptCaller(CallerTyping());
    callerOwned_->dialReplies = {Connect()};
    EXPECT_EQ(Run({}), 0);
    bool validated = false;
    for (const std::string& l : Log())
      if (l.rfind(std::string("     ") + kNextCaller + " Was validated on ", 0) == 0) validated = true;
    EXPECT_TRUE(validated) << ::testing::PrintToString(Log());
  }

  Standing Look(const std::string& userInfoAtEnd) {
    Standing st;
    isam::EngineStart();
    (void)isam::ReservePageCache(0);
    SetOnDisk rbdata = ReadSet((dir_ / "RBDATA").string());
    CheckKey(rbdata, "RBDATA", 1, [](const Bytes& r) { return rb::RbdataKey(r.data(), 1); });
    CheckKey(rbdata, "RBDATA", 2, [](const Bytes& r) { return rb::RbdataKey(r.data(), 2); });
    for (const auto& [rec, r] : rbdata.records) {
      const rb::RBDATAREC d = rb::DecodeRbdata(r.data());
      if (d.PHONENUMBER == kCallerPhone && d.NAME == kCaller) st.rbdata = true;
    }
    SetOnDisk users = ReadSet((dir_ / board_.userSet).string());
    const rb::BBSTYPE board = board_.board;
    const door::MovedKey probe = door::MovedKeyOf(board, users.records.empty() ? Bytes{} : users.records.begin()->second);
    if (probe.keyNo != 0) {
      CheckKey(users, board_.userSet, static_cast<std::size_t>(probe.keyNo),
               [board](const Bytes& r) { return door::MovedKeyOf(board, r).key; });
    }
    for (const auto& [rec, r] : users.records) {
      if (Name(r) != kCaller) continue;
      switch (board) {
        case rb::BBSTYPE::WC2X: st.user = plat::le::GetU16(&r[kWc2LevelAt]) == kLevelAfter; break;
        case rb::BBSTYPE::PROBOARD: st.user = plat::le::GetU16(&r[kPbLevelAt]) == kLevelAfter; break;
        case rb::BBSTYPE::WC3X: st.user = plat::le::GetU16(&r[kWc3ExpireAt]) != 0; break;
      }
    }
    st.problems = rbdata.problems;
    st.problems.insert(st.problems.end(), users.problems.begin(), users.problems.end());
    if (Wildcat3()) {
      st.userInfo = userInfoAtEnd.find("\r\nVERIFIED\r\n") != std::string::npos;
      SetOnDisk msgs = ReadSet((dir_ / "MSG000").string(), true);
      for (int k = 1; k <= door::kMsgKeys; ++k) {
        CheckKey(msgs, "MSG000", static_cast<std::size_t>(k),
                 [k](const Bytes& m) { return m.size() >= kMsgHeader ? door::MsgKey(m.data(), k) : std::string(); });
      }
      const std::string first = std::string(kCaller) + " Was Verified\r";
      for (const auto& [rec, m] : msgs.records)
        if (m.size() > kMsgHeader && std::string(m.begin() + kMsgHeader, m.end()).rfind(first, 0) == 0) ++st.mails;
      st.problems.insert(st.problems.end(), msgs.problems.begin(), msgs.problems.end());
    }
    isam::ReleasePageCache();
    return st;
  }

  // One cut-off point: the run, what the BBS reads after it, the next run,
  // and the files.
  bool SweepPoint(Cut cut, uint64_t n) {
    Restore();
    std::string how;
    if (!RunCutOff(cut, n, &how)) return false;
    SCOPED_TRACE(std::string(CutName(cut)) + " at write " + std::to_string(n) + " (" + how + ")");
    std::string userInfo;
    if (Wildcat3()) plat::DosReadWholeFile((dir_ / "USERINFO.DAT").string(), &userInfo);
    const std::vector<std::string> cutLog = Log();
    const bool leftPending = fs::exists(dir_ / "RBPEND.1");
    ExpectNextCallerServed();
    const Standing st = Look(userInfo);
    EXPECT_TRUE(st.problems.empty()) << ::testing::PrintToString(st.problems);
    const bool all = st.rbdata && st.user && (!Wildcat3() || (st.userInfo && st.mails == 1));
    const bool none = !st.rbdata && !st.user && (!Wildcat3() || (!st.userInfo && st.mails == 0));
    EXPECT_TRUE(all || none) << "RBDATA " << st.rbdata << ", user record " << st.user
                             << ", USERINFO.DAT " << st.userInfo << ", mails " << st.mails
                             << "\nlog of the cut-off run: " << ::testing::PrintToString(cutLog)
                             << "\nafter the next run: " << ::testing::PrintToString(Log());
    EXPECT_FALSE(fs::exists(dir_ / "RBPEND.1")) << "settled by the next run";
    // The next run says what it settled, and what it says is what it did.
    std::vector<std::string> settled;
    const std::vector<std::string> log = Log();
    for (std::size_t i = cutLog.size(); i < log.size(); ++i)
      if (log[i].rfind("     Unfinished upgrade ", 0) == 0) settled.push_back(log[i]);
    if (!leftPending) {
      EXPECT_TRUE(settled.empty()) << ::testing::PrintToString(settled);
    } else if (settled.size() != 1) {
      ADD_FAILURE() << "one settling line: " << ::testing::PrintToString(settled);
    } else if (settled[0].find(") finished: ") != std::string::npos) {
      EXPECT_TRUE(all) << settled[0];
    } else {
      EXPECT_TRUE(none) << settled[0];
      EXPECT_TRUE(settled[0].find(") undone: ") != std::string::npos ||
                  settled[0].find(" was never complete; removed.") != std::string::npos)
          << settled[0];
    }
    return true;
  }

  // Every stride-th write of the run, from the first until the run makes no
  // more.
  void Sweep(Cut cut, uint64_t stride) {
    uint64_t points = 0;
    for (uint64_t n = 1; SweepPoint(cut, n); n += stride) ++points;
    EXPECT_GT(points, 10u) << "the run makes fewer writes than it should";
  }

  BoardCase board_;
  rb::RBCFGREC cfg_;
  std::string template_;
};

TEST_P(CallbackSweep, KilledAtEveryWrite) { Sweep(Cut::kKill, 1); }

TEST_P(CallbackSweep, EveryWriteFailedWithTheDiskFull) { Sweep(Cut::kDiskFull, 1); }

TEST_P(CallbackSweep, HungUpOnAtEverySecondWrite) { Sweep(Cut::kHangUp, 2); }

INSTANTIATE_TEST_SUITE_P(
    Boards, CallbackSweep,
    ::testing::Values(
        BoardCase{"Wildcat3", rb::BBSTYPE::WC3X, "WC3X", "ALLUSERS", rb::PTYPE::NONE},
        BoardCase{"Wildcat3Journaled", rb::BBSTYPE::WC3X, "WC3X", "ALLUSERS", rb::PTYPE::FULL},
        BoardCase{"Wildcat2", rb::BBSTYPE::WC2X, "WC2X", "USERFILE", rb::PTYPE::NONE},
        BoardCase{"Wildcat2Journaled", rb::BBSTYPE::WC2X, "WC2X", "USERFILE", rb::PTYPE::FULL},
        BoardCase{"ProBoard", rb::BBSTYPE::PROBOARD, "PROBOARD", "PROUSERS", rb::PTYPE::NONE},
        BoardCase{"ProBoardJournaled", rb::BBSTYPE::PROBOARD, "PROBOARD", "PROUSERS",
                  rb::PTYPE::FULL},
        BoardCase{"Wildcat3FirstCaller", rb::BBSTYPE::WC3X, "WC3X", "ALLUSERS", rb::PTYPE::FULL,
                  true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rbtest
