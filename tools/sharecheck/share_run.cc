#include "tools/sharecheck/share_run.h"

#include <cstdio>
#include <map>
#include <memory>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/shared.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/process_child.h"

namespace sharecheck {
namespace {

constexpr uint32_t kRetryPauseMs = 1;
constexpr int kMaxRetries = 200000;
constexpr uint16_t kRetryClass = 2;
constexpr const char* kOwnExecutable = "/proc/self/exe";
constexpr int kWaitMs = 60000;  // one wait for a station's end; waited again
constexpr int kSignalExitBase = 128;

// Repeats op while it fails with a class-2 (retry) error.
template <typename F>
bool Retry(F op) {
  for (int i = 0; i < kMaxRetries; ++i) {
    op();
    if (isam::EngineOK) return true;
    if (isam::ErrorClass() != kRetryClass) return false;
    plat::Delay(kRetryPauseMs);
  }
  return false;
}

bool Removed(int i, int ops) {
  // Period p removes the record of period p - kRemoveLag.
  const int p = i + kRemoveLag;
  return p < ops && p % kRemoveEvery == 0;
}

std::string Failed(const char* what, int i) {
  return std::string(what) + " failed at " + std::to_string(i) + ": engine error " +
         std::to_string(isam::EngineError);
}

// One write-lock period: the i-th record in, and the one of kRemoveLag
// periods ago out when it is a removal period.  "" or what failed.
std::string Period(isam::FileSet fs, const StationPlan& plan, int i,
                   std::vector<isam::RecNo>& recs) {
  rb::RBDATAREC r;
  r.PHONENUMBER = StationPhone(plan.station, i);
  r.NAME = StationName(plan.station, i);
  r.COUNT = 1;
  const rb::RbdataBytes b = rb::EncodeRbdata(r);
  if (!Retry([&] { isam::LockFileSet(fs); })) return Failed("LockFileSet", i);
  isam::RecNo n = 0;
  isam::InsertRecord(fs, n, b.data());
  if (!isam::EngineOK) return Failed("InsertRecord", i);
  isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
  if (!isam::EngineOK) return Failed("InsertKey 1", i);
  isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME));
  if (!isam::EngineOK) return Failed("InsertKey 2", i);
  recs[static_cast<size_t>(i)] = n;
  if (i % kRemoveEvery == 0 && i >= kRemoveLag) {
    const int j = i - kRemoveLag;
    const isam::RecNo old = recs[static_cast<size_t>(j)];
    isam::RemoveKey(fs, rb::kPhoneKey, old, rb::PhoneKey(StationPhone(plan.station, j)));
    if (!isam::EngineOK) return Failed("RemoveKey 1", j);
    isam::RemoveKey(fs, rb::kNameKey, old, rb::NameKey(StationName(plan.station, j)));
    if (!isam::EngineOK) return Failed("RemoveKey 2", j);
    isam::RemoveRecord(fs, old);
    if (!isam::EngineOK) return Failed("RemoveRecord", j);
  }
  isam::UnlockFileSet(fs);
  if (!isam::EngineOK) return Failed("UnlockFileSet", i);
  bool present = false;
  if (!Retry([&] { present = isam::KeyPresent(fs, rb::kPhoneKey, 0, rb::PhoneKey(r.PHONENUMBER)); }))
    return Failed("KeyPresent", i);
  if (!present) return "the record just inserted is not found at " + std::to_string(i);
  return "";
}

}  // namespace

std::string StationPhone(int station, int i) {
  char buf[16];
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
  isam::ReservePageCache(0);
  if (!isam::EngineOK) return Failed("ReservePageCache", 0);
  isam::SetNetKind(isam::NetKind::NetStation);
  isam::SetStationNumber(static_cast<uint16_t>(plan.station));
  isam::NetStart(true);
  if (!isam::EngineOK) return Failed("NetStart", 0);
  isam::FileSet fs = nullptr;
  const bool opened = Retry([&] {
    if (plan.journaled) {
      isam::OpenJournaledFileSet(fs, plan.set);
    } else {
      isam::OpenSharedFileSet(fs, plan.set);
    }
  });
  if (!opened) return Failed("open", 0);
  std::vector<isam::RecNo> recs(static_cast<size_t>(plan.ops), 0);
  for (int i = 0; i < plan.ops; ++i) {
    std::string failure = Period(fs, plan, i, recs);
    if (!failure.empty()) return failure;
  }
  isam::CloseSharedFileSet(fs);
  if (!isam::EngineOK) return Failed("CloseSharedFileSet", plan.ops);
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
    children.push_back(std::move(child));
  }
  std::vector<int> codes;
  for (const auto& child : children) {
    plat::ChildEnd end;
    while (child != nullptr && !child->AwaitEnd(kWaitMs, &end)) {
    }
    codes.push_back(child == nullptr ? -1 : end.exited ? end.code : kSignalExitBase + end.signal);
  }
  return codes;
}

Tally TallySet(const std::string& set, int stations, int ops) {
  Tally t;
  isam::FileSet fs = nullptr;
  bool markSet = false;
  isam::OpenFileSetReadOnly(fs, set, &markSet);
  if (!isam::EngineOK) {
    t.openError = isam::EngineError;
    return t;
  }
  t.opened = true;
  if (markSet) t.problems.push_back("the data file's modified mark is set");
  for (const std::string& p : rb::CheckFileSetAndKeys(fs)) t.problems.push_back(p);
  std::map<std::string, int> seen;  // phone -> copies found
  const isam::FileSetInfo info = isam::DescribeFileSet(fs);
  rb::RbdataBytes buf{};
  for (isam::RecNo r = 1; r <= info.allocated; ++r) {
    isam::ReadRecord(fs, r, buf.data());
    if (!isam::EngineOK) {
      t.problems.push_back("record " + std::to_string(r) + " cannot be read: engine error " +
                           std::to_string(isam::EngineError));
      break;
    }
    const rb::RBDATAREC rec = rb::DecodeRbdata(buf.data());
    if (rec.STATUS == 0) ++seen[rec.PHONENUMBER];
  }
  isam::CloseFileSet(fs);
  for (int s = 1; s <= stations; ++s) {
    for (int i : ExpectedIndexes(ops)) {
      ++t.expected;
      auto it = seen.find(StationPhone(s, i));
      if (it == seen.end()) {
        ++t.missing;
        continue;
      }
      t.duplicated += it->second - 1;
      seen.erase(it);
    }
  }
  for (const auto& [phone, copies] : seen) t.unexpected += copies;
  return t;
}

}  // namespace sharecheck
