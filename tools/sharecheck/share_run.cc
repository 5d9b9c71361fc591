/*
 * Puts a scripted load on one file set from several processes, then audits what they left.
 * RunStation does one process's part, period by period, and stops at the first failure;
 * RunChildStations starts the processes and gathers their exit codes; TallySet, run after they
 * have ended, compares the set with what ExpectedIndexes predicts. Load and audit agree only
 * because phone numbers and removals are computed from station and period numbers on both sides.
 */
#include "tools/sharecheck/share_run.h"

#include <cstdio>
#include <map>
#include <memory>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/shared/shared.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/process_child.h"
#include "platform/retry.h"

namespace sharecheck {
namespace {

// Linux's link to the running program's file, so the stations are this same program however it was
// started.
constexpr const char* kOwnExecutable = "/proc/self/exe";
constexpr int kWaitMs = 60000;  // one wait for a station's end; waited again
constexpr int kSignalExitBase = 128;
// A step that meets another station's lock is tried again 1 ms later, up to
// 200000 times.
constexpr plat::RetryRule kConflictRetry{199999, 1, false, true};

// Only conflicts are tried again; another failure comes back at once. op may run many times, so it
// must bear repeating.
template <typename Op>
isam::Status Retried(Op op) {
  return plat::Retry(kConflictRetry, op, isam::IsConflict);
}

// Must match the removal test in Changes, or the tally is wrong. With ops 200, periods 5, 10 and
// so on to 195 remove records 2, 7 and so on to 192: 39 go and 161 stay. With ops 5, period 5 does
// not run, so record 2 stays.
bool Removed(int i, int ops) {
  // Period p removes the record of period p - kRemoveLag.
  const int p = i + kRemoveLag;
  return p < ops && p % kRemoveEvery == 0;
}

std::string Failed(const char* what, int i, isam::Status failure) {
  return std::string(what) + " failed at " + std::to_string(i) + ": engine error " +
         std::to_string(failure.Error());
}

// The changes of period i under the write lock: the i-th record in, and
// the one of kRemoveLag periods ago out when it is a removal period.
std::string Changes(isam::FileSet fs, const StationPlan& plan, int i, const rb::RBDATAREC& r,
                    std::vector<isam::RecNo>& recs) {
  const rb::RbdataBytes b = rb::EncodeRbdata(r);
  isam::RecNo n = 0;
  if (const isam::Status s = isam::InsertRecord(fs, n, b.data()); !s.Ok())
    return Failed("InsertRecord", i, s);
  if (const isam::Status s = isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
      !s.Ok())
    return Failed("InsertKey 1", i, s);
  if (const isam::Status s = isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME)); !s.Ok())
    return Failed("InsertKey 2", i, s);
  recs[static_cast<size_t>(i)] = n;
  // Period 0 is a multiple of 5 too, but has no record three periods back.
  if (i % kRemoveEvery != 0 || i < kRemoveLag) return "";
  const int j = i - kRemoveLag;
  const isam::RecNo old = recs[static_cast<size_t>(j)];
  // The old keys are computed again, not read back, so they must come out exactly as inserted.
  // Both go before the record does, so that no key is left pointing to a removed one.
  if (const isam::Status s =
          isam::RemoveKey(fs, rb::kPhoneKey, old, rb::PhoneKey(StationPhone(plan.station, j)));
      !s.Ok())
    return Failed("RemoveKey 1", j, s);
  if (const isam::Status s =
          isam::RemoveKey(fs, rb::kNameKey, old, rb::NameKey(StationName(plan.station, j)));
      !s.Ok())
    return Failed("RemoveKey 2", j, s);
  if (const isam::Status s = isam::RemoveRecord(fs, old); !s.Ok())
    return Failed("RemoveRecord", j, s);
  return "";
}

// One write-lock period: its changes, then the record just inserted
// looked for.  "" or what failed.
std::string Period(isam::FileSet fs, const StationPlan& plan, int i,
                   std::vector<isam::RecNo>& recs) {
  rb::RBDATAREC r;
  r.PHONENUMBER = StationPhone(plan.station, i);
  r.NAME = StationName(plan.station, i);
  r.COUNT = 1;
  if (const isam::Status s = Retried([&] { return isam::LockFileSet(fs); }); !s.Ok())
    return Failed("LockFileSet", i, s);
  if (std::string failure = Changes(fs, plan, i, r, recs); !failure.empty()) return failure;
  if (const isam::Status s = isam::UnlockFileSet(fs); !s.Ok()) return Failed("UnlockFileSet", i, s);
  bool present = false;
  // The lock is given up by now, so another station's lock can refuse this lookup; hence the
  // retry.
  if (const isam::Status s = Retried([&] {
        return isam::KeyPresent(fs, rb::kPhoneKey, 0, rb::PhoneKey(r.PHONENUMBER), present);
      });
      !s.Ok())
    return Failed("KeyPresent", i, s);
  if (!present) return "the record just inserted is not found at " + std::to_string(i);
  return "";
}

}  // namespace

std::string StationPhone(int station, int i) {
  char buf[16];
  // Station 7's record 12345 becomes 007-001-2345. The remainders hold the text to 12 characters,
  // which fits buf. Numbers stay distinct for stations below 1000 and i below 10000000, and the
  // tally tells records apart by them.
  std::snprintf(buf, sizeof buf, "%03d-%03d-%04d", station % 1000, (i / 10000) % 1000,
                i % 10000);
  return buf;
}

std::string StationName(int station, int i) {
  return "STATION " + std::to_string(station) + " CALLER " + std::to_string(i);
}

std::vector<int> ExpectedIndexes(int ops) {
  std::vector<int> out;
  for (int i = 0; i < ops; ++i) {
    if (!Removed(i, ops)) out.push_back(i);
  }
  return out;
}

std::string RunStation(const StationPlan& plan) {
  if (const isam::Status s = isam::ReservePageCache(0); !s.Ok())
    return Failed("ReservePageCache", 0, s);
  isam::SetNetKind(isam::NetKind::NetStation);
  isam::SetStationNumber(static_cast<uint16_t>(plan.station));
  if (const isam::Status s = isam::NetStart(true); !s.Ok()) return Failed("NetStart", 0, s);
  isam::FileSet fs = nullptr;
  const isam::Status opened = Retried([&] {
    return plan.journaled ? isam::OpenJournaledFileSet(fs, plan.set)
                          : isam::OpenSharedFileSet(fs, plan.set);
  });
  if (!opened.Ok()) return Failed("open", 0, opened);
  // Record numbers by period, so that a later period can find the one to remove.
  std::vector<isam::RecNo> recs(static_cast<size_t>(plan.ops), 0);
  for (int i = 0; i < plan.ops; ++i) {
    std::string failure = Period(fs, plan, i, recs);
    if (!failure.empty()) return failure;
  }
  if (const isam::Status s = isam::CloseSharedFileSet(fs); !s.Ok())
    return Failed("CloseSharedFileSet", plan.ops, s);
  return "";
}

std::vector<int> RunChildStations(const std::vector<std::vector<std::string>>& argLists) {
  std::vector<std::unique_ptr<plat::ChildProgram>> children;
  for (const std::vector<std::string>& args : argLists) {
    auto child = std::make_unique<plat::ChildProgram>();
    plat::ChildSpec spec;
    spec.program = kOwnExecutable;
    spec.args = args;
    std::string error;
    if (!child->Start(spec, &error)) {
      std::fprintf(stderr, "%s: %s\n", plat::ProgramName().c_str(), error.c_str());
      child.reset();
    }
    // A null entry keeps the place of a station that did not start, so each exit code stays in
    // line with its argument list.
    children.push_back(std::move(child));
  }
  std::vector<int> codes;
  for (const auto& child : children) {
    plat::ChildEnd end;
    while (child != nullptr && !child->AwaitEnd(kWaitMs, &end)) {
    }
    // Signal 9 gives 137. The null test comes first because end was not filled in for a station
    // that did not start.
    codes.push_back(child == nullptr ? -1 : end.exited ? end.code : kSignalExitBase + end.signal);
  }
  return codes;
}

Tally TallySet(const std::string& set, int stations, int ops) {
  Tally t;
  isam::FileSet fs = nullptr;
  bool markSet = false;
  if (const isam::Status s = isam::OpenFileSetReadOnly(fs, set, &markSet); !s.Ok()) {
    t.openError = s.Error();
    return t;
  }
  t.opened = true;
  if (markSet) t.problems.push_back("the data file's modified mark is set");
  for (const std::string& p : rb::CheckFileSetAndKeys(fs)) t.problems.push_back(p);
  std::map<std::string, int> seen;  // phone -> copies found
  isam::FileSetInfo info;
  (void)isam::DescribeFileSet(fs, info);  // an open set: nothing can fail
  rb::RbdataBytes buf{};
  // Goes by record number, not by key, so that extra copies and records whose keys are lost are
  // counted as well.
  for (isam::RecNo r = 1; r <= info.allocated; ++r) {
    if (const isam::Status s = isam::ReadRecord(fs, r, buf.data()); !s.Ok()) {
      t.problems.push_back("record " + std::to_string(r) + " cannot be read: engine error " +
                           std::to_string(s.Error()));
      // The scan ends here, so expected records not yet read will count as missing.
      break;
    }
    const rb::RBDATAREC rec = rb::DecodeRbdata(buf.data());
    if (rec.STATUS == 0) ++seen[rec.PHONENUMBER];
  }
  (void)isam::CloseFileSet(fs);  // read-only: nothing to write back
  for (int s = 1; s <= stations; ++s) {
    for (int i : ExpectedIndexes(ops)) {
      ++t.expected;
      auto it = seen.find(StationPhone(s, i));
      if (it == seen.end()) {
        ++t.missing;
        continue;
      }
      // Three copies of one record add 2.
      t.duplicated += it->second - 1;
      // Taken out once accounted for: what remains in seen after the last station is unexpected,
      // such as a record whose removal was lost.
      seen.erase(it);
    }
  }
  for (const auto& [phone, copies] : seen) t.unexpected += copies;
  return t;
}

}  // namespace sharecheck
