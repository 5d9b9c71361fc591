// The crash sweep: a sequence of journaled record and key operations run
// again and again on copies of one file set, with a fault at the n-th write
// for every n: the station is killed there (with nothing or part of the
// write on disk), or the write fails.  After recovery the set must be sound
// and hold exactly the content from before or after the interrupted
// operation; a failed write must leave it as before (the operation reports
// a rolled-back error) and the station must go on working.
#include <gtest/gtest.h>

#include "set_checker.h"
#include "station.h"

namespace rbtest {
namespace {

constexpr int kBaseRecords = 70;  // two-level phone and name keys
constexpr int kMaxSweep = 400;    // far more writes than the sequence makes

enum class Fault { KillNothing, KillTorn, Fail };

struct Step {
  std::string cmd;  // worker command, with "$n" for the new record's number
  enum Kind { InsRec, InsKey, RmKey, RmRec } kind;
  int key;
  std::string phone, name;  // name with blanks
};

std::string Under(std::string s) { return Underscored(std::move(s)); }
std::string Phone(int i) { return SweepPhone(i); }
std::string Name(int i) { return SweepName(i); }

// Insert a record with both keys, remove an old one (keys first) and
// insert another: every operation kind, page splits and merges, free
// chains of both files.
std::vector<Step> Sequence() {
  const std::string p1 = "785-555-0001", n1 = "NEW CALLER ONE";
  const std::string p2 = "785-555-0002", n2 = "NEW CALLER TWO";
  auto key = [](Step::Kind kind, int k, const std::string& rec, const std::string& p,
                const std::string& n) {
    const std::string verb = kind == Step::InsKey ? "inskey " : "rmkey ";
    return Step{verb + std::to_string(k) + " " + rec + " " + p + " " + Under(n), kind, k, p, n};
  };
  std::vector<Step> s;
  s.push_back({"insrec " + p1 + " " + Under(n1), Step::InsRec, 0, p1, n1});
  s.push_back(key(Step::InsKey, 1, "$n", p1, n1));
  s.push_back(key(Step::InsKey, 2, "$n", p1, n1));
  for (int i : {3, 4}) {
    const std::string rec = std::to_string(i + 1);
    s.push_back(key(Step::RmKey, 1, rec, Phone(i), Name(i)));
    s.push_back(key(Step::RmKey, 2, rec, Phone(i), Name(i)));
    s.push_back({"rmrec " + rec, Step::RmRec, 0, Phone(i), Name(i)});
  }
  s.push_back({"insrec " + p2 + " " + Under(n2), Step::InsRec, 0, p2, n2});
  s.push_back(key(Step::InsKey, 1, "$n", p2, n2));
  s.push_back(key(Step::InsKey, 2, "$n", p2, n2));
  return s;
}

void Apply(SetContent& c, const Step& st) {
  switch (st.kind) {
    case Step::InsRec: ModelInsertRecord(c, st.phone, st.name); break;
    case Step::InsKey: ModelInsertKey(c, st.key, st.phone, st.name); break;
    case Step::RmKey: ModelRemoveKey(c, st.key, st.phone, st.name); break;
    case Step::RmRec: ModelRemoveRecord(c, st.phone, st.name); break;
  }
}

std::string Describe(const SetContent& c) {
  return std::to_string(c.records.size()) + " records, " + std::to_string(c.keys[0].size()) +
         " + " + std::to_string(c.keys[1].size()) + " keys";
}

// How the stations run: network on with the files as the host says (here:
// local), network on with the files taken as on a remote drive (every
// revalidation and push made, on this machine's disk), or network off.
enum class Stations { NetworkOn, NetworkOnRemote, NetworkOff };

// A station as the sweep needs it: started, its files taken as `how` says.
std::unique_ptr<Peer> SweepStation(int n, Stations how) {
  auto p = StartStation(n, how == Stations::NetworkOff ? kNetOff : kNetStation);
  if (how == Stations::NetworkOnRemote) {
    EXPECT_EQ(ErrorOf(p->Send("remote every")), 0);
  }
  return p;
}

class CrashSweep : public ::testing::TestWithParam<std::tuple<Fault, Stations>> {
 protected:
  static void SetUpTestSuite() {
    base_ = MakeTempDir("sweep_base");
    // Two deleted records on the free chain.
    ASSERT_TRUE(MakeSweepBase(base_, kBaseRecords, {10, 20}));
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckRbdata(base_, &baseContent_, &problems)) << ::testing::PrintToString(problems);
  }
  static void TearDownTestSuite() { RemoveTree(base_); }

  static std::string base_;
  static SetContent baseContent_;
};
std::string CrashSweep::base_;
SetContent CrashSweep::baseContent_;

TEST_P(CrashSweep, EveryWriteOfTheSequence) {
  const auto [fault, how] = GetParam();
  const std::vector<Step> seq = Sequence();
  std::vector<SetContent> states{baseContent_};
  for (const Step& st : seq) {
    states.push_back(states.back());
    Apply(states.back(), st);
  }
  int completedRuns = 0;
  for (int n = 1; n <= kMaxSweep && completedRuns == 0; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    const std::string dir = MakeTempDir("sweep");
    CopyDir(base_, dir);
    const std::string set = dir + "/RBDATA";
    auto a = SweepStation(1, how);
    ASSERT_EQ(ErrorOf(a->Send("openj " + set)), 0);
    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    a->Send(fault == Fault::Fail ? "failat " + std::to_string(n)
                                 : "killat " + std::to_string(n) +
                                       (fault == Fault::KillTorn ? " 7" : " 0"));
    std::string lastRec;
    std::size_t interrupted = seq.size();  // none
    int failedError = 0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
      std::string cmd = seq[i].cmd;
      if (auto at = cmd.find("$n"); at != std::string::npos) cmd.replace(at, 2, lastRec);
      const std::string reply = a->Send(cmd);
      const auto w = Words(reply);
      if (w.empty() || w[0] != "0") {
        interrupted = i;
        failedError = w.empty() ? -1 : std::stoi(w[0]);
        break;
      }
      if (seq[i].kind == Step::InsRec) lastRec = w[1];
    }
    bool died = failedError == -1;
    if (!died) {
      // The station goes on: the lock period ends and the set closes.
      const std::string u = a->Send("unlock");
      died = u.empty();
      if (!died) a->Send("close");
    }
    a.reset();
    // Recovery as the next program finds it: a station of the same kind
    // opens the set (network) or RBUSER's recovering open (no network).
    auto r = SweepStation(2, how);
    ASSERT_EQ(ErrorOf(r->Send((how == Stations::NetworkOff ? "openrec " : "openj ") + set)), 0);
    ASSERT_EQ(ErrorOf(r->Send("close")), 0);
    r.reset();
    SetContent got;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckRbdata(dir, &got, &problems)) << ::testing::PrintToString(problems);
    if (interrupted == seq.size()) {
      EXPECT_TRUE(got == states.back()) << Describe(got);
      if (!died) ++completedRuns;
    } else if (failedError > 0) {
      // Rolled back (10001..10004), or refused before its first change.
      EXPECT_TRUE(got == states[interrupted]) << "step " << interrupted << ": " << Describe(got);
    } else {
      EXPECT_TRUE(got == states[interrupted] || got == states[interrupted + 1])
          << "step " << interrupted << ": " << Describe(got);
    }
    RemoveTree(dir);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(completedRuns, 1) << "the sweep never ran past the last write";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashSweep,
    ::testing::Combine(::testing::Values(Fault::KillNothing, Fault::KillTorn, Fault::Fail),
                       ::testing::Values(Stations::NetworkOn, Stations::NetworkOnRemote,
                                         Stations::NetworkOff)),
    [](const auto& param) {
      const Fault f = std::get<0>(param.param);
      const std::string fs = f == Fault::KillNothing ? "Kill" : f == Fault::KillTorn ? "TornKill" : "FailedWrite";
      const Stations how = std::get<1>(param.param);
      return fs + (how == Stations::NetworkOff        ? "NetworkOff"
                   : how == Stations::NetworkOnRemote ? "NetworkOnFilesRemote"
                                                      : "NetworkOn");
    });

}  // namespace
}  // namespace rbtest
