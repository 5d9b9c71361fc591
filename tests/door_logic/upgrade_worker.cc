// One node's level upgrade as its own process, for the tests of two nodes
// verifying callers at the same moment.  Driven line by line (tests/
// isam_shared/peer.h):
//
//   setup <dir> <node> <name> <phone>   a Wildcat! 3.x node on the board in
//                                       dir (NETWORK MNET, station = node,
//                                       drop files in dir/N<node>/), RBDATA
//                                       opened as the run opens it  -> 0
//   go                                  replies "started", then UpgradeUser
//                                       and Shutdown (exit code 0)
//
// Names use "_" for blanks.
#include <iostream>
#include <sstream>
#include <string>

#include "common/config.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/caller_info.h"
#include "door/run.h"
#include "tests/door_logic/rbdata_fixture.h"
#include "door/shutdown.h"
#include "door/work_buffers.h"
#include "door/upgrade.h"
#include "isam/engine.h"
#include "isam/shared/net.h"
#include "platform/screen.h"

namespace {

std::string Blanks(std::string s) {
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

int Setup(door::Run& run, const std::string& dir, int node, const std::string& name,
          const std::string& phone) {
  rb::RBCFGREC& cfg = run.cfg;
  cfg = rb::RBCFGREC{};
  cfg.BOARDTYPE = rb::BBSTYPE::WC3X;
  cfg.NETWORK = rb::NETTYPE::MNET;
  cfg.PROTTYPE = rb::PTYPE::FULL;
  cfg.USERPATH = dir;
  cfg.DATPATH = dir;
  cfg.CATPATH = dir + "N" + std::to_string(node) + "/";
  cfg.UPGRADELEVEL = "20";
  cfg.ADD_PHONE = true;
  cfg.VERIFY_MSG = true;
  door::CallerInfo& ci = run.caller;
  ci.USERNAME = name;
  ci.PHONENUM = phone;
  ci.NODEID = node;
  ci.LEVELSTR = "NEW";
  ci.NEWLEVSTR = "VERIFIED";
  ci.TIMELEFT = "60";
  ci.EXPIREDATE = 30;
  run.log = door::LogContext{dir, node};
  isam::EngineStart();
  (void)isam::ReservePageCache(rbtest::kDoorRunReserve);
  isam::SetStationNumber(static_cast<uint16_t>(node));
  isam::SetNetKind(isam::NetKind::NetStation);
  if (const isam::Status started = isam::NetStart(true); !started.Ok()) return started.Error();
  door::Follow(run, door::LoadMakeWild(door::BbsOutputOf(run), run.bbs.wildcat));
  door::Follow(run, door::LoadConfDesc(door::BbsOutputOf(run), run.bbs.wildcat));
  return rb::OpenRbdata(dir, run.rbdata, door::RbdataOutputOf(run)).Error();
}

}  // namespace

int main() {
  plat::HeadlessScreen screen;  // stdout carries the replies
  plat::SetScreen(&screen);
  door::Run run;  // the node's run
  if (!door::TakeWorkBuffers(run.buffers)) return 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "setup") {
      std::string dir, name, phone;
      int node = 0;
      in >> dir >> node >> name >> phone;
      std::cout << Setup(run, dir, node, Blanks(name), phone) << std::endl;
    } else if (cmd == "go") {
      std::cout << "started" << std::endl;
      door::UpgradeUser(run, run.caller);
      door::Shutdown(run);
    } else {
      std::cout << "?" << std::endl;
    }
  }
  return 0;
}
