// The engine's network kind for the configuration's NETWORK setting: MNET
// locks by station (the node number), CBNET by connection number, MOS386 by
// task number, NOV through NetWare, NO not at all.
#pragma once
#include "common/config.h"
#include "isam/shared/net.h"

namespace rb {

isam::NetKind NetKindFor(NETTYPE network);

}  // namespace rb
