#include <cstdio>
#include <string>
#include <vector>

#include "common/config_check.h"
#include "common/config_load.h"
#include "common/net_kind.h"
#include "common/rbdata_door.h"
#include "isam/shared/shared.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "useredit/rbuser.h"

namespace rbuser {
namespace {

constexpr int32_t kFreeMemory = 25000;   // left free after the page cache
constexpr uint16_t kSingleUserStation = 1;
// On a network: the top station, as the nodes number theirs from 1 up.
constexpr uint16_t kNetworkStation = isam::kMaxNetStations;
constexpr const char* kEnvStation = "RB_STATION";

// A line before the screen is taken over, as DOS's writeln left it.
void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// RBUSER's station number on a network (NetStation, where the doors use
// their node numbers): RB_STATION when set.  0 after a message when the
// setting is no station number.
uint16_t Station() {
  const std::string text = plat::GetEnv(kEnvStation);
  if (text.empty()) return kNetworkStation;
  int v = 0;
  for (char c : text) {
    v = c >= '0' && c <= '9' && v <= isam::kMaxNetStations ? v * 10 + (c - '0') : -1;
    if (v < 0) break;
  }
  if (v >= 1 && v <= isam::kMaxNetStations) return static_cast<uint16_t>(v);
  std::fprintf(stderr, "rbuser: %s=%s: not a station number (1 to %u)\n", kEnvStation,
               text.c_str(), static_cast<unsigned>(isam::kMaxNetStations));
  return 0;
}

// The network and the open of RBDATA; false after the message.
bool OpenRegister(const rb::RBCFGREC& cfg, isam::FileSet& fs) {
  const std::string name = rb::RbdataSetName(cfg.DATPATH);
  const bool shared = cfg.NETWORK != rb::NETTYPE::NO;
  isam::SetNetKind(rb::NetKindFor(cfg.NETWORK));
  const uint16_t station = shared ? Station() : kSingleUserStation;
  if (station == 0) return false;
  isam::SetStationNumber(station);
  if (const isam::Status started = isam::NetStart(shared); !started.Ok()) {
    Say("Error initializing Network. ERROR = " + std::to_string(started.Error()));
    return false;
  }
  const isam::Status opened =
      shared ? isam::OpenJournaledFileSet(fs, name) : isam::OpenFileSetRecovering(fs, name);
  if (opened.Ok()) return true;
  Say("ERROR loading RBDATA.DAT   ERROR = " + std::to_string(opened.Error()));
  return false;
}

// At the end of the run; a close that fails is not reported.
void CloseRegister(isam::FileSet& fs) {
  (void)(isam::NetworkOn() ? isam::CloseSharedFileSet(fs) : isam::CloseFileSet(fs));
}

}  // namespace

int RunRbuser() {
  rb::RBCFGREC cfg;
  const rb::UserCfgResult loaded = rb::LoadCfgForUser(&cfg);
  switch (loaded.outcome) {
    case rb::UserCfgOutcome::kLoaded: break;
    case rb::UserCfgOutcome::kMissing:
      Say(rb::kUserCfgMissingScreen);
      Say(rb::kCfgMakeHint);
      return kExitFailed;
    case rb::UserCfgOutcome::kReadFailed:
      plat::RunTimeError(loaded.error, "RBCFG.DAT");
    case rb::UserCfgOutcome::kNoRbdata: break;
  }
  // The fields RBUSER uses must hold what they may before RBDATA is looked
  // for under DATPATH.
  const std::vector<rb::CfgProblem> problems = rb::CheckCfgFields(cfg);
  if (const rb::CfgProblem* p = rb::FirstProblemIn(problems, {"DATPATH", "NETWORK"})) {
    Say(std::string(rb::kCfgFileName) + ": " + p->text);
    Say(rb::kCfgMakeHint);
    return kExitFailed;
  }
  if (loaded.outcome == rb::UserCfgOutcome::kNoRbdata) {
    Say(rb::UserNoRbdataScreen(cfg.DATPATH));
    return kExitFailed;
  }
  if (!isam::ReservePageCache(kFreeMemory).Ok()) {
    Say(kMsgNoMemory);
    return kExitNoMemory;
  }
  isam::FileSet fs = nullptr;
  if (!OpenRegister(cfg, fs)) return kExitFailed;

  plat::Screen& screen = plat::TheScreen();
  const auto under = screen.SaveArea(0, 0, plat::kScreenRows - 1, plat::kScreenCols - 1);
  int row = 0, col = 0;
  screen.GetCursor(&row, &col);
  UserEditor(screen, fs).Run();
  CloseRegister(fs);
  screen.RestoreArea(0, 0, plat::kScreenRows - 1, plat::kScreenCols - 1, under);
  screen.SetCursor(row, col);
  screen.Flush();
  return kExitDone;
}

}  // namespace rbuser
