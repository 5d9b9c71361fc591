// The network kinds: who this station is and how byte regions of a shared
// file are locked.  One process-wide network state, owned by net.cc.
//
//   kind           station number                    region locks
//   NetNone    0   0, MaxStations 0                  always succeed, no-op
//   NetNovell  1   connection number (1..50)         byte-range locks
//   NetStation 2   preset by the caller (node no.)   byte-range locks
//   NetConnection 4 connection number (1..50)        byte-range locks
//   NetMos     5   task number + 1 (1..50)           byte-range locks
//
// On this host every kind but NetNone locks with the platform's exclusive,
// non-blocking byte-range locks, and the numbers the DOS networks supplied
// come from platform/netinfo.h (RB_NET_CONNECTION, RB_NET_MAXCONN,
// RB_NET_TASK).  MaxStations is 50, or under NetNovell the server's
// connection limit capped at 50 (50 when unknown).
//
// NetStation and NetConnection also hook the critical-error vector while the
// network is started, so that a DOS call that meets a locked
// region fails at once and the engine reports a retryable 103xx error
// (isam/shared/net_critical.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "isam/status.h"
#include "platform/dos_file.h"

namespace isam {

enum class NetKind : uint8_t {
  NetNone = 0,
  NetNovell = 1,
  NetStation = 2,
  NetConnection = 4,
  NetMos = 5,
};

inline constexpr uint16_t kMaxNetStations = 50;

// Chosen before NetStart (RBDOOR: from the NETWORK setting).
void SetNetKind(NetKind kind);
NetKind CurrentNetKind();
// NetStation's number, preset by the caller before NetStart.
void SetStationNumber(uint16_t station);
uint16_t StationNumber();
uint16_t MaxStations();
// True after NetStart(true) succeeded, until NetStop.
bool NetworkOn();

// NetStart(on): with on = false the kind becomes NetNone.  Gets the station
// number and MaxStations, installs the kind's primitives and, for NetStation
// and NetConnection, the network critical-error handler.  No station number
// in 1..50: 10310 (the state falls back to NetNone, off).
Status NetStart(bool on);
// Leaves the network (restores the critical-error vector when hooked) and
// falls back to NetNone with the network off.  Cannot fail on this host
// (the DOS networks' 10315 is never raised).
void NetStop();
// EngineStart's reset: NetNone, station 0, off (no status change).
void NetReset();

// The kind's primitives.  True on success.
bool NetLockRegion(plat::DosHandle h, uint32_t offset, uint32_t length);
bool NetUnlockRegion(plat::DosHandle h, uint32_t offset, uint32_t length);
bool NetMarkShareable(std::string_view fileName);

}  // namespace isam
