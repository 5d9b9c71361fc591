// What DOS networks told a program about itself, supplied on this host.
//
// A DOS program asked the network software for its connection number
// (NetWare, CBIS: INT 21h AH=DCh), the server's connection limit (NetWare:
// file-server information) or its task number (PC-MOS: INT 38h).  On this
// host each comes from an environment setting of the process:
//
//   RB_NET_CONNECTION  connection number (NetConnection, NetNovell), 1..50
//   RB_NET_MAXCONN     the server's maximum connection count (NetNovell);
//                      the engine caps it at 50, and uses 50 when unset
//   RB_NET_TASK        PC-MOS task number as the task control block holds
//                      it (the engine's station number is this + 1)
//
// Each query returns the number, or -1 when the setting is missing or is not
// a plain decimal number; range checks are the caller's (the engine fails
// NetStart with its own error).  Only this file reads the settings.
#pragma once
#include <cstdint>

namespace plat {

inline constexpr const char* kEnvNetConnection = "RB_NET_CONNECTION";
inline constexpr const char* kEnvNetMaxConn = "RB_NET_MAXCONN";
inline constexpr const char* kEnvNetTask = "RB_NET_TASK";

int32_t NetConnectionNumber();    // -1: unknown
int32_t NetMaxConnections();      // -1: unknown (the call "failed")
int32_t NetTaskNumber();          // -1: unknown

}  // namespace plat
