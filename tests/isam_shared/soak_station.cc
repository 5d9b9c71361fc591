/*
 * Runs one station's share of the soak and tells which records it must leave behind.
 * RunSoakStation joins the network, opens the set and then, for each period, locks, inserts,
 * perhaps removes an older record, unlocks and looks its own record up again. Phone and name are
 * computed from station and period, so a later removal and the parent process can rebuild them
 * without shared state. Removed must follow the same rule as the removal step in RunSoakStation,
 * or the expected content no longer fits.
 */
#include "soak_station.h"

#include <cstdio>
#include <set>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/shared.h"
#include "platform/clock.h"

namespace rbtest {
namespace {

constexpr uint32_t kRetryPauseMs = 1;
// With 1 ms between attempts this is at least 200 seconds of waiting before giving up.
constexpr int kMaxRetries = 200000;

// Repeats op while it fails with a class-2 (retry) error.
template <typename F>
bool Retry(F op) {
  for (int i = 0; i < kMaxRetries; ++i) {
    op();
    if (isam::EngineOK) return true;
    // Any other error class would not pass by waiting, so it ends the attempts at once.
    if (isam::ErrorClass() != 2) return false;
    plat::Delay(kRetryPauseMs);
  }
  return false;
}

bool Removed(int i, int ops) {
  // Period p removes the record of period p - kRemoveLag.
  const int p = i + kRemoveLag;
  // Record 2 goes in period 5, so it is removed when ops is 6 but stays when ops is 5, as period 5
  // is then never run.
  return p < ops && p % kRemoveEvery == 0;
}

int Fail(const char* what, int i) {
  std::fprintf(stderr, "soak: %s failed at %d: %u\n", what, i, isam::EngineError);
  return 1;
}

}  // namespace

// Station 3, i 12345 gives "003-001-2345". Numbers stay distinct for i below 10,000,000 and
// stations below 1,000.
std::string SoakPhone(int station, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d-%03d-%04d", station % 1000, (i / 10000) % 1000,
                i % 10000);
  return buf;
}

std::string SoakName(int station, int i) {
  return "STATION " + std::to_string(station) + " CALLER " + std::to_string(i);
}

std::vector<int> SoakExpected(int ops) {
  std::vector<int> out;
  for (int i = 0; i < ops; ++i) {
    if (!Removed(i, ops)) out.push_back(i);
  }
  return out;
}

int RunSoakStation(const std::vector<std::string>& args) {
  if (args.size() < 4) return 2;
  const std::string set = args[1] + "/RBDATA";
  const int station = std::stoi(args[2]);
  const int ops = std::stoi(args[3]);
  isam::ReservePageCache(0);
  isam::SetNetKind(isam::NetKind::NetStation);
  isam::SetStationNumber(static_cast<uint16_t>(station));
  isam::NetStart(true);
  if (!isam::EngineOK) return Fail("NetStart", 0);
  isam::FileSet fs = nullptr;
  if (!Retry([&] { isam::OpenJournaledFileSet(fs, set); })) return Fail("open", 0);
  // Record numbers by period; removing a key or record needs the number the insert returned.
  std::vector<isam::RecNo> recs(static_cast<std::size_t>(ops), 0);
  for (int i = 0; i < ops; ++i) {
    rb::RBDATAREC r;
    r.PHONENUMBER = SoakPhone(station, i);
    r.NAME = SoakName(station, i);
    r.COUNT = 1;
    const rb::RbdataBytes b = rb::EncodeRbdata(r);
    // Waiting for other stations happens here; once the lock is held, a failing step ends the run
    // instead of being repeated.
    if (!Retry([&] { isam::LockFileSet(fs); })) return Fail("lock", i);
    isam::RecNo n = 0;
    isam::InsertRecord(fs, n, b.data());
    if (!isam::EngineOK) return Fail("InsertRecord", i);
    isam::InsertKey(fs, rb::kPhoneKey, n, rb::PhoneKey(r.PHONENUMBER));
    if (!isam::EngineOK) return Fail("InsertKey 1", i);
    isam::InsertKey(fs, rb::kNameKey, n, rb::NameKey(r.NAME));
    if (!isam::EngineOK) return Fail("InsertKey 2", i);
    recs[static_cast<std::size_t>(i)] = n;
    // Period 5 removes record 2, period 10 record 7; the second test rules out period 0. Both keys
    // go before the record, so no key is left pointing to a freed one.
    if (i % kRemoveEvery == 0 && i >= kRemoveLag) {
      const int j = i - kRemoveLag;
      const isam::RecNo old = recs[static_cast<std::size_t>(j)];
      isam::RemoveKey(fs, rb::kPhoneKey, old, rb::PhoneKey(SoakPhone(station, j)));
      if (!isam::EngineOK) return Fail("RemoveKey 1", j);
      isam::RemoveKey(fs, rb::kNameKey, old, rb::NameKey(SoakName(station, j)));
      if (!isam::EngineOK) return Fail("RemoveKey 2", j);
      isam::RemoveRecord(fs, old);
      if (!isam::EngineOK) return Fail("RemoveRecord", j);
    }
    isam::UnlockFileSet(fs);
    if (!isam::EngineOK) return Fail("unlock", i);
    bool present = false;
    // Looks the record up after the lock is gone, when other stations may be writing, hence the
    // retry. Its removal is at least 3 periods away, so it must be found.
    if (!Retry([&] { present = isam::KeyPresent(fs, rb::kPhoneKey, 0, rb::PhoneKey(r.PHONENUMBER)); }))
      return Fail("KeyPresent", i);
    if (!present) return Fail("own record visible", i);
  }
  isam::CloseSharedFileSet(fs);
  if (!isam::EngineOK) return Fail("close", ops);
  return 0;
}

}  // namespace rbtest
