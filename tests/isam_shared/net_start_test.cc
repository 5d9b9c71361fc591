// Station numbers and station counts of the network kinds on this host.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "isam/engine.h"
#include "isam/shared/net.h"
#include "platform/netinfo.h"
#include "tests/support/engine_status.h"

namespace {

using rbtest::Ok;

struct NetCase {
  const char* what;
  isam::NetKind kind;
  int preset;            // NetStation's number
  const char* connection;  // RB_NET_CONNECTION, nullptr = unset
  const char* maxConn;     // RB_NET_MAXCONN
  const char* task;        // RB_NET_TASK
  uint16_t error;
  uint16_t station;
  uint16_t maxStations;
};

// Station numbers run from 1 to 50. The rows sit on both sides of each edge: 50 passes and 51
// fails, a connection limit of 250 is cut to 50, and station 25 is refused when the limit is 20.
// The task number counts from 0, so task 3 is station 4 and 49 is the last that fits.
const NetCase kCases[] = {
    {"node number", isam::NetKind::NetStation, 2, nullptr, nullptr, nullptr, 0, 2, 50},
    {"node 50", isam::NetKind::NetStation, 50, nullptr, nullptr, nullptr, 0, 50, 50},
    {"node 51", isam::NetKind::NetStation, 51, nullptr, nullptr, nullptr, 10310, 0, 0},
    {"node 0", isam::NetKind::NetStation, 0, nullptr, nullptr, nullptr, 10310, 0, 0},
    {"connection", isam::NetKind::NetConnection, 0, "7", nullptr, nullptr, 0, 7, 50},
    {"no connection", isam::NetKind::NetConnection, 0, nullptr, nullptr, nullptr, 10310, 0, 0},
    {"bad connection", isam::NetKind::NetConnection, 0, "7x", nullptr, nullptr, 10310, 0, 0},
    {"novell limit", isam::NetKind::NetNovell, 0, "12", "20", nullptr, 0, 12, 20},
    {"novell cap", isam::NetKind::NetNovell, 0, "12", "250", nullptr, 0, 12, 50},
    {"novell no limit", isam::NetKind::NetNovell, 0, "12", nullptr, nullptr, 0, 12, 50},
    {"novell above limit", isam::NetKind::NetNovell, 0, "25", "20", nullptr, 10310, 0, 0},
    {"pc-mos task", isam::NetKind::NetMos, 0, nullptr, nullptr, "3", 0, 4, 50},
    {"pc-mos task 49", isam::NetKind::NetMos, 0, nullptr, nullptr, "49", 0, 50, 50},
    {"pc-mos task 50", isam::NetKind::NetMos, 0, nullptr, nullptr, "50", 10310, 0, 0},
};

// The environment outlives a row, so a null value has to unset the variable; otherwise the
// connection or limit of an earlier row would leak into the next one.
void SetOrClear(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

TEST(NetStart, StationNumbersOfEveryKind) {
  isam::EngineStart();
  for (const NetCase& c : kCases) {
    SetOrClear(plat::kEnvNetConnection, c.connection);
    SetOrClear(plat::kEnvNetMaxConn, c.maxConn);
    SetOrClear(plat::kEnvNetTask, c.task);
    // Kind and preset number are set before NetStart, which works from them and from the
    // environment. The preset is 0 in the rows whose number comes from a variable.
    isam::SetNetKind(c.kind);
    isam::SetStationNumber(static_cast<uint16_t>(c.preset));
    EXPECT_EQ(isam::NetStart(true).Error(), c.error) << c.what;
    EXPECT_EQ(isam::NetworkOn(), c.error == 0) << c.what;
    // The station and maxStations columns are compared only after a successful start; the zeros in
    // the failing rows are fillers.
    if (c.error == 0) {
      EXPECT_EQ(isam::StationNumber(), c.station) << c.what;
      EXPECT_EQ(isam::MaxStations(), c.maxStations) << c.what;
    } else {
      // A refused start must also drop the kind that was just set.
      EXPECT_EQ(isam::CurrentNetKind(), isam::NetKind::NetNone) << c.what;
    }
    // Runs after failed starts too, so each row begins with the network off.
    isam::NetStop();
    EXPECT_FALSE(isam::NetworkOn());
  }
}

TEST(NetStart, SwitchedOffIsNetNoneWhateverTheKind) {
  isam::EngineStart();
  isam::SetNetKind(isam::NetKind::NetStation);
  // 99 is above the highest station number, yet the start succeeds, because a start with the
  // network off does not check it.
  isam::SetStationNumber(99);
  EXPECT_TRUE(Ok(isam::NetStart(false)));
  EXPECT_EQ(isam::CurrentNetKind(), isam::NetKind::NetNone);
  EXPECT_EQ(isam::MaxStations(), 0);
  EXPECT_FALSE(isam::NetworkOn());
}

}  // namespace
