/*
 * Maps the NETWORK setting to the engine's kind; NO and any value without a case both end as
 * NetNone.
 */
#include "common/net_kind.h"

namespace rb {

isam::NetKind NetKindFor(NETTYPE network) {
  switch (network) {
    case NETTYPE::MNET: return isam::NetKind::NetStation;
    case NETTYPE::CBNET: return isam::NetKind::NetConnection;
    case NETTYPE::MOS386: return isam::NetKind::NetMos;
    case NETTYPE::NOV: return isam::NetKind::NetNovell;
    case NETTYPE::NO: break;
  }
  return isam::NetKind::NetNone;
}

}  // namespace rb
