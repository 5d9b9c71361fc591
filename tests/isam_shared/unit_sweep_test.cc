// The crash sweep of units: the door's kinds of unit (a record with both
// keys; a record's removal with its keys; a record rewritten in place with
// its key moves; several records taking slots off the free chain, and
// records in new slots past the data file's end) run one
// after the other in one write-lock period on copies of one journaled
// RBDATA, with a fault at the n-th write for every n: the station is killed
// before, in the middle of or right after that write, gets a SIGTERM there,
// or the write fails (an I/O error, a full disk); without network (durable
// mode) the power fails there too, and every write not yet committed to the
// disk is lost.  After the next station's
// open (the replay) the set must be sound, keys in step with the records,
// and hold exactly what it held before the interrupted unit (or after it,
// when the signal came during its commit; after a power loss every unit
// reported done stays, whatever the disk lost); a station whose write failed
// goes on, the unit done again, to the end.
//
// The same journals replayed as a station that knows only the journal's
// entries (the BBS's) leave a sound set with the same content, except
// where the stop fell between a unit's last record write and the end of its
// commit and the unit changed a record in place.
#include <gtest/gtest.h>

#include <functional>

#include "set_checker.h"
#include "station.h"

namespace rbtest {
namespace {

constexpr int kBaseRecords = 70;  // two-level phone and name keys
constexpr int kMaxSweep = 600;    // far more writes than the sequence makes

enum class Fault { KillBefore, KillTorn, KillAfter, Signal, Fail, DiskFull, PowerLoss };

std::string Under(std::string s) { return Underscored(std::move(s)); }
std::string Phone(int i) { return SweepPhone(i); }
std::string Name(int i) { return SweepName(i); }
std::string Rec(int i) { return std::to_string(i + 1); }  // base entry i is record i + 1

struct Entry {
  std::string phone, name;
};

std::string Keys(const char* verb, const std::string& rec, const Entry& e) {
  return std::string(verb) + " 1 " + rec + " " + e.phone + " " + Under(e.name) + "\n" + verb +
         " 2 " + rec + " " + e.phone + " " + Under(e.name);
}

// One unit: its commands ("$n": the record its last insrec gave), the model
// of its change, and whether it changes a record that was there before it.
struct UnitRun {
  std::string name;
  std::vector<std::string> cmds;
  std::function<void(SetContent&)> apply;
  bool inPlace = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

UnitRun Append(const std::vector<Entry>& entries, const std::string& name) {
  UnitRun u{name, {"begin"}, {}, false};
  for (const Entry& e : entries) {
    u.cmds.push_back("insrec " + e.phone + " " + Under(e.name));
    for (const std::string& l : Lines(Keys("inskey", "$n", e))) u.cmds.push_back(l);
  }
  u.cmds.push_back("commit");
  u.apply = [entries](SetContent& c) {
    for (const Entry& e : entries) {
      ModelInsertRecord(c, e.phone, e.name);
      ModelInsertKey(c, 1, e.phone, e.name);
      ModelInsertKey(c, 2, e.phone, e.name);
    }
  };
  return u;
}

std::vector<UnitRun> Sequence() {
  std::vector<UnitRun> s;
  s.push_back(Append({{"785-555-0001", "NEW CALLER ONE"}}, "append"));
  {
    const Entry old{Phone(3), Name(3)};
    UnitRun u{"removal", {"begin"}, {}, true};
    for (const std::string& l : Lines(Keys("rmkey", Rec(3), old))) u.cmds.push_back(l);
    u.cmds.push_back("rmrec " + Rec(3));
    u.cmds.push_back("commit");
    u.apply = [old](SetContent& c) {
      ModelRemoveKey(c, 1, old.phone, old.name);
      ModelRemoveKey(c, 2, old.phone, old.name);
      ModelRemoveRecord(c, old.phone, old.name);
    };
    s.push_back(u);
  }
  {
    const Entry old{Phone(5), Name(5)};
    const Entry neu{"785-555-0003", "REWRITTEN CALLER"};
    UnitRun u{"rewrite", {"begin"}, {}, true};
    for (const std::string& l : Lines(Keys("rmkey", Rec(5), old))) u.cmds.push_back(l);
    u.cmds.push_back("writerec " + Rec(5) + " " + neu.phone + " " + Under(neu.name));
    for (const std::string& l : Lines(Keys("inskey", Rec(5), neu))) u.cmds.push_back(l);
    u.cmds.push_back("commit");
    u.apply = [old, neu](SetContent& c) {
      ModelRemoveKey(c, 1, old.phone, old.name);
      ModelRemoveKey(c, 2, old.phone, old.name);
      ModelRemoveRecord(c, old.phone, old.name);
      ModelInsertRecord(c, neu.phone, neu.name);
      ModelInsertKey(c, 1, neu.phone, neu.name);
      ModelInsertKey(c, 2, neu.phone, neu.name);
    };
    s.push_back(u);
  }
  // Three records: three slots off the free chain in one unit.
  s.push_back(Append({{"785-555-0004", "FOURTH NEW"}, {"785-555-0005", "FIFTH NEW"},
                      {"785-555-0006", "SIXTH NEW"}},
                     "three appends"));
  // Four more: the last two slots of the free chain, then two new ones that
  // make the data file longer.
  s.push_back(Append({{"785-555-0007", "SEVENTH NEW"}, {"785-555-0008", "EIGHTH NEW"},
                      {"785-555-0009", "NINTH NEW"}, {"785-555-0010", "TENTH NEW"}},
                     "appends past the end"));
  return s;
}

std::string FaultName(Fault f) {
  switch (f) {
    case Fault::KillBefore: return "Kill";
    case Fault::KillTorn: return "TornKill";
    case Fault::KillAfter: return "KillAfterTheWrite";
    case Fault::Signal: return "Sigterm";
    case Fault::Fail: return "FailedWrite";
    case Fault::DiskFull: return "DiskFull";
    case Fault::PowerLoss: return "PowerLoss";
  }
  return "";
}

std::string Arm(Fault f, int n) {
  const std::string at = std::to_string(n);
  switch (f) {
    case Fault::KillBefore: return "killat " + at + " 0";
    case Fault::KillTorn: return "killat " + at + " 7";
    case Fault::KillAfter: return "killat " + at + " 65535";
    case Fault::Signal: return "sigat " + at;
    case Fault::Fail: return "failat " + at;
    case Fault::DiskFull: return "failat " + at + " enospc";
    case Fault::PowerLoss: return "powerat " + at;
  }
  return "";
}

bool IsKill(Fault f) {
  return f == Fault::KillBefore || f == Fault::KillTorn || f == Fault::KillAfter;
}

// How the stations open the set: journaled (RBDATA), or shared without the
// journal (a BBS file under PROT_TYPE NONE or PARTIAL), where a unit keeps
// its journal in the dialog file all the same and never sets the modified
// mark, so no stop leaves the set for a rebuild.
enum class Open { Journaled, Shared };

class UnitSweep : public ::testing::TestWithParam<std::tuple<Fault, int, Open>> {
 protected:
  static void SetUpTestSuite() {
    base_ = MakeTempDir("unit_sweep_base");
    // Five deleted records on the free chain (and pages merged away).
    ASSERT_TRUE(MakeSweepBase(base_, kBaseRecords, {10, 20, 30, 40, 50}));
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckRbdata(base_, &baseContent_, &problems)) << ::testing::PrintToString(problems);
  }
  static void TearDownTestSuite() { RemoveTree(base_); }

  static std::string base_;
  static SetContent baseContent_;
};
std::string UnitSweep::base_;
SetContent UnitSweep::baseContent_;

// Sends a unit's commands; the index of the one without reply (the station
// died) or that failed, cmds.size() when all succeeded.
std::size_t RunUnit(Peer& a, const UnitRun& u, std::string* reply) {
  std::string last;
  for (std::size_t i = 0; i < u.cmds.size(); ++i) {
    std::string cmd = u.cmds[i];
    if (auto at = cmd.find("$n"); at != std::string::npos) cmd.replace(at, 2, last);
    *reply = a.Send(cmd);
    const auto w = Words(*reply);
    if (w.empty() || w[0] != "0") return i;
    if (cmd.rfind("insrec", 0) == 0) last = w[1];
  }
  return u.cmds.size();
}

TEST_P(UnitSweep, EveryWriteOfTheUnits) {
  const auto [fault, kind, mode] = GetParam();
  const std::string open = mode == Open::Journaled ? "openj " : "open ";
  const std::vector<UnitRun> seq = Sequence();
  std::vector<SetContent> states{baseContent_};
  for (const UnitRun& u : seq) {
    states.push_back(states.back());
    u.apply(states.back());
  }
  // Where each unit's commit ends (the cut of its journal), in writes after
  // the fault is armed.
  std::vector<long> commitEnds;
  {
    const std::string dir = MakeTempDir("unit_sweep_calibrate");
    CopyDir(base_, dir);
    auto a = StartStation(1, kind);
    ASSERT_EQ(ErrorOf(a->Send(open + dir + "/RBDATA")), 0);
    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    const long w0 = std::stol(Words(a->Send("writes"))[1]);
    for (const UnitRun& u : seq) {
      std::string reply;
      ASSERT_EQ(RunUnit(*a, u, &reply), u.cmds.size()) << u.name << ": " << reply;
      commitEnds.push_back(std::stol(Words(a->Send("writes"))[1]) - w0);
    }
    a.reset();
    RemoveTree(dir);
  }
  int completedRuns = 0;
  for (int n = 1; n <= kMaxSweep && completedRuns == 0; ++n) {
    SCOPED_TRACE("fault at write " + std::to_string(n));
    const std::string dir = MakeTempDir("unit_sweep");
    CopyDir(base_, dir);
    const std::string set = dir + "/RBDATA";
    auto a = StartStation(1, kind);
    ASSERT_EQ(ErrorOf(a->Send(open + set)), 0);
    ASSERT_EQ(ErrorOf(a->Send("lock")), 0);
    a->Send(Arm(fault, n));
    std::size_t diedIn = seq.size();  // the unit running when the station died
    bool diedInCommit = false;
    bool failed = false;
    for (std::size_t u = 0; u < seq.size() && diedIn == seq.size(); ++u) {
      std::string reply;
      const std::size_t at = RunUnit(*a, seq[u], &reply);
      if (at == seq[u].cmds.size()) continue;
      if (reply.empty()) {
        diedIn = u;
        diedInCommit = seq[u].cmds[at] == "commit";
        break;
      }
      // Taken back whole: the station ends the unit and does it again.
      failed = true;
      if (seq[u].cmds[at] != "commit") {
        EXPECT_EQ(ErrorOf(a->Send("abort")), 0);
      }
      ASSERT_EQ(RunUnit(*a, seq[u], &reply), seq[u].cmds.size()) << seq[u].name << ": " << reply;
    }
    bool died = diedIn != seq.size();
    if (!died) {
      const std::string unlocked = a->Send("unlock");
      died = unlocked.empty();
      if (!died) {
        EXPECT_EQ(ErrorOf(a->Send("close")), 0);
      }
    }
    a.reset();
    const SetContent& want = !died || diedIn == seq.size() ? states.back()
                             : diedInCommit && fault == Fault::Signal ? states[diedIn + 1]
                                                                      : states[diedIn];
    const std::string what = died && diedIn < seq.size() ? "in the unit " + seq[diedIn].name
                             : failed                    ? "the failed unit done again"
                                                         : "after the units";
    if (IsKill(fault) && died && kind == kNetStation) {
      // As a station that knows only the journal's entries finds it.
      const std::string entriesOnly = MakeTempDir("unit_sweep_entries");
      CopyDir(dir, entriesOnly);
      std::string problem;
      ASSERT_TRUE(ReplayEntriesOnly(entriesOnly, &problem)) << problem;
      SetContent got;
      std::vector<std::string> problems;
      const bool sound = CheckRbdata(entriesOnly, &got, &problems);
      // The stop came after the unit's record bytes went out (its last
      // write) and before its journal was cut (the write counter counts the
      // cut too).
      const long end = diedIn < seq.size() ? commitEnds[diedIn] : 0;
      const bool window = diedIn < seq.size() && seq[diedIn].inPlace &&
                          (n == end || (n == end - 1 && fault != Fault::KillBefore));
      if (!window) {
        EXPECT_TRUE(sound) << "entries only, " << what << ": " << ::testing::PrintToString(problems);
        EXPECT_TRUE(got == want) << "entries only, " << what;
      }
      RemoveTree(entriesOnly);
    }
    // Recovery as the next program finds it: a station of the same kind
    // opens the set (network) or RBUSER's recovering open (no network).
    auto r = StartStation(2, kind);
    ASSERT_EQ(ErrorOf(r->Send((kind == kNetOff ? "openrec " : open) + set)), 0);
    ASSERT_EQ(ErrorOf(r->Send("close")), 0);
    r.reset();
    SetContent got;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckRbdata(dir, &got, &problems)) << what << ": " << ::testing::PrintToString(problems);
    EXPECT_TRUE(got == want) << what;
    if (!died && !failed) ++completedRuns;
    RemoveTree(dir);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(completedRuns, 1) << "the sweep never ran past the last write";
}

std::string SweepName(const ::testing::TestParamInfo<UnitSweep::ParamType>& param) {
  return FaultName(std::get<0>(param.param)) +
         (std::get<1>(param.param) == kNetOff ? "NetworkOff" : "NetworkOn") +
         (std::get<2>(param.param) == Open::Shared ? "WithoutJournal" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnitSweep,
    ::testing::Combine(::testing::Values(Fault::KillBefore, Fault::KillTorn, Fault::KillAfter,
                                         Fault::Signal, Fault::Fail, Fault::DiskFull),
                       ::testing::Values(kNetStation, kNetOff),
                       ::testing::Values(Open::Journaled, Open::Shared)),
    SweepName);

// A power loss: durable mode (no network) keeps every unit it reported done.
INSTANTIATE_TEST_SUITE_P(PowerLoss, UnitSweep,
                         ::testing::Combine(::testing::Values(Fault::PowerLoss),
                                            ::testing::Values(kNetOff),
                                            ::testing::Values(Open::Journaled, Open::Shared)),
                         SweepName);

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// The door's first run on a board without RBDATA, stopped or failed at each
// write of the create in turn: the next run opens (or makes) a whole set,
// never one that reads as damaged, and stores a number in it.
TEST(CreateSweep, EveryWriteOfTheCreate) {
  for (const Fault fault : {Fault::KillBefore, Fault::KillTorn, Fault::KillAfter, Fault::DiskFull}) {
    SCOPED_TRACE(FaultName(fault));
    bool created = false;
    for (int n = 1; n <= 60 && !created; ++n) {
      SCOPED_TRACE("fault at write " + std::to_string(n));
      const std::string dir = MakeTempDir("create_sweep") + "/";
      {
        auto a = StartStation(1);
        a->Send(Arm(fault, n));
        const std::string reply = a->Send("openrb " + dir);
        created = reply == "0 1";
        if (!created && !reply.empty()) {
          // A failed create: the same door's next attempt goes through.
          EXPECT_EQ(a->Send("openrb " + dir), "0 1");
        }
      }
      auto b = StartStation(2);
      ASSERT_EQ(b->Send("openrb " + dir), "0 1");
      ASSERT_EQ(ErrorOf(b->Send("lock")), 0);
      ASSERT_EQ(b->Send("append 316-555-0001 FIRST_CALLER"), "0 1");
      ASSERT_EQ(ErrorOf(b->Send("unlock")), 0);
      ASSERT_EQ(ErrorOf(b->Send("close")), 0);
      b.reset();
      SetContent got;
      std::vector<std::string> problems;
      EXPECT_TRUE(CheckRbdata(dir, &got, &problems)) << ::testing::PrintToString(problems);
      EXPECT_EQ(got.records.size(), 1u);
      EXPECT_FALSE(FileExists(dir + "RBDATA.DA$") || FileExists(dir + "RBDATA.IX$"));
      RemoveTree(dir);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(created) << "the sweep never ran past the create's last write";
  }
}

}  // namespace
}  // namespace rbtest
