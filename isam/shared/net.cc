/*
 * Holds the process-wide network state and gates region locking on it. Callers first choose a kind
 * and, for NetStation, a preset number; NetStart turns these into a checked station number and
 * limit, hooks critical errors where the kind needs it, and mirrors the on flag into
 * Engine().networkOn. A refused start, a stop and a reset all end in FallBackToNone, which also
 * clears the kind, so SetNetKind must run again before the next start. The lock calls consult this
 * state each time.
 */
#include "isam/shared/net.h"

#include <algorithm>

#include "isam/engine.h"
#include "isam/fileset.h"
#include "isam/shared/net_critical.h"
#include "isam/shared/shared.h"
#include "platform/netinfo.h"

namespace isam {
namespace {

inline constexpr uint16_t kErrNoStation = 10310;

// The process-wide network state.  Invariant: on == false implies
// kind == NetNone and maxStations == 0.
struct NetState {
  NetKind kind = NetKind::NetNone;
  uint16_t presetStation = 0;  // NetStation's number, from the caller
  uint16_t station = 0;
  uint16_t maxStations = 0;
  bool on = false;
  bool criticalHooked = false;
};
NetState net;

bool InStationRange(int32_t n) { return n >= 1 && n <= kMaxNetStations; }

// The station number the kind yields, or -1.
int32_t KindStation(NetKind kind) {
  switch (kind) {
    case NetKind::NetStation: return net.presetStation;
    case NetKind::NetNovell:
    case NetKind::NetConnection: return plat::NetConnectionNumber();
    case NetKind::NetMos: {
      // Task 0 becomes station 1 and task 49 station 50; task 50 gives 51, which InStationRange
      // rejects.
      const int32_t task = plat::NetTaskNumber();
      return task < 0 ? -1 : task + 1;
    }
    case NetKind::NetNone: return 0;
  }
  return -1;
}

uint16_t KindMaxStations(NetKind kind) {
  if (kind != NetKind::NetNovell) return kMaxNetStations;
  const int32_t limit = plat::NetMaxConnections();
  if (limit < 1) return kMaxNetStations;  // the server call "failed"
  // A limit of 20 stays 20, while 200 is capped to 50.
  return static_cast<uint16_t>(std::min<int32_t>(limit, kMaxNetStations));
}

bool KindHooksCritical(NetKind kind) {
  return kind == NetKind::NetStation || kind == NetKind::NetConnection;
}

void FallBackToNone() {
  if (net.criticalHooked) RemoveNetCriticalHandler();
  net.criticalHooked = false;
  net.kind = NetKind::NetNone;
  net.station = 0;
  net.maxStations = 0;
  net.on = false;
  Engine().networkOn = false;
}

}  // namespace

void SetNetKind(NetKind kind) { net.kind = kind; }
NetKind CurrentNetKind() { return net.kind; }
void SetStationNumber(uint16_t station) {
  net.presetStation = station;
  // While the network is on, the station checked at start stays in force; a new preset waits for
  // the next NetStart.
  if (!net.on) net.station = station;
}
uint16_t StationNumber() { return net.station; }
uint16_t MaxStations() { return net.maxStations; }
bool NetworkOn() { return net.on; }

Status NetStart(bool on) {
  return RunOperation([&] {
    InstallMultiUser();
    if (!on || net.kind == NetKind::NetNone) {
      FallBackToNone();
      return;
    }
    // Kept as a signed 32-bit value so that -1 or an oversized number is refused before the cast
    // to 16 bits could disguise it.
    const int32_t station = KindStation(net.kind);
    if (!InStationRange(station)) {
      FallBackToNone();
      Fail(kErrNoStation);
      return;
    }
    net.station = static_cast<uint16_t>(station);
    net.maxStations = KindMaxStations(net.kind);
    // Connection 30 passes the 1..50 check but is refused here when the NetNovell limit is 20.
    if (net.station > net.maxStations) {
      FallBackToNone();
      Fail(kErrNoStation);
      return;
    }
    if (KindHooksCritical(net.kind) && !net.criticalHooked) {
      InstallNetCriticalHandler();
      net.criticalHooked = true;
    }
    net.on = true;
    Engine().networkOn = true;
  });
}

void NetStop() {
  Begin();
  // Leaving a network on this host cannot fail, so 10315 is never raised.
  FallBackToNone();
}

void NetReset() {
  FallBackToNone();
  // NetStop keeps the preset number; only the reset clears it.
  net.presetStation = 0;
}

bool NetLockRegion(plat::DosHandle h, uint32_t offset, uint32_t length) {
  if (!net.on) return true;
  return plat::DosLock(h, offset, length) == plat::kDosOk;
}

bool NetUnlockRegion(plat::DosHandle h, uint32_t offset, uint32_t length) {
  if (!net.on) return true;
  return plat::DosUnlock(h, offset, length) == plat::kDosOk;
}

bool NetMarkShareable(std::string_view fileName) {
  if (!net.on || net.kind != NetKind::NetNovell) return true;
  return plat::DosSetAttr(fileName, plat::kAttrShareable) == plat::kDosOk;
}

}  // namespace isam
