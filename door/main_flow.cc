#include "door/main_flow.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/config_check.h"
#include "common/config_load.h"
#include "common/net_kind.h"
#include "common/rbdata_door.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/caller_info.h"
#include "door/classify.h"
#include "door/console/colours.h"
#include "door/console/console.h"
#include "door/console/settings.h"
#include "door/dialer.h"
#include "door/dropfile.h"
#include "door/dropfile_text.h"
#include "door/intro.h"
#include "door/run.h"
#include "door/screen_rules.h"
#include "door/session.h"
#include "door/shutdown.h"
#include "door/test_report.h"
#include "door/upgrade_settle.h"
#include "door/work_buffers.h"
#include "isam/engine.h"
#include "isam/shared/net.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "serial/comstatus.h"

namespace door {
namespace {

constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr int kTitleIndent = 17;
constexpr std::size_t kTitleInside = 42;
constexpr std::string_view kTitleText = "Ringback Professional v1.0";
constexpr std::string_view kTitleColour = "\x1B[1;37;44m";  // bright white on blue
constexpr uint32_t kMaxInactivitySeconds = 86400;

// The engine's start-up hooks; the local screen light grey on black,
// cleared.
void StartRun() {
  isam::EngineStart();
  plat::Screen& scr = plat::TheScreen();
  scr.Clear(kLightGreyOnBlack);
  scr.SetCursor(0, 0);
}

// Every failure ends the run with its line on the screen and in RBLOG.0 of
// the current directory (DATPATH is not known, or not to be trusted, yet).
void LoadConfiguration(Run& run) {
  Console& con = run.console;
  const rb::DoorCfgResult r = rb::LoadCfgForDoor(&run.cfg);
  switch (r.outcome) {
    case rb::DoorCfgOutcome::kLoaded:
      break;
    case rb::DoorCfgOutcome::kMissing:
      con.SysopLine(rb::kDoorCfgMissingScreen);
      con.SysopLine(rb::kCfgMakeHint);
      LogIndented(run.log, rb::kDoorCfgMissingLog);
      EndRun(run, rb::kDoorCfgExitCode);
    case rb::DoorCfgOutcome::kReadFailed:
      con.SysopLine(rb::DoorCfgErrorScreen(r.error));
      LogIndented(run.log, rb::DoorCfgErrorScreen(r.error));
      if (const std::string why = plat::DosNotAFileReason(rb::kCfgFileName); !why.empty()) {
        // A FIFO or device in its place: say so, on the screen and (once the
        // screen is restored) on stderr.
        const std::string line = std::string("rbdoor: ") + rb::kCfgFileName + ": " + why;
        con.SysopLine(line);
        plat::NoteAtExit(line);
      }
      EndRun(run, rb::kDoorCfgExitCode);
  }
  const std::vector<rb::CfgProblem> problems = rb::CheckCfgFields(run.cfg);
  if (!problems.empty()) {
    // A record of garbage (a damaged or foreign file) is not used: the door
    // would create files of its names.  The first wrong field is named.
    const std::string text = std::string(rb::kCfgFileName) + ": " + problems.front().text;
    con.SysopLine(text);
    con.SysopLine(rb::kCfgMakeHint);
    LogIndented(run.log, text);
    plat::NoteAtExit("rbdoor: " + text);
    EndRun(run, rb::kDoorCfgExitCode);
  }
  run.log.DATPATH = run.cfg.DATPATH;
}

// Wildcat! 3.x: DOOR.SYS must be in CATPATH, joined as the drop-file
// readers join it (a backslash in between when CATPATH ends in no separator
// and no colon).
void CheckDoorSys(Run& run) {
  const std::string path = JoinDropPath(run.cfg.CATPATH, "DOOR.SYS");
  if (!plat::DosExists(path)) {
    run.console.SysopLine("Unable to find " + path);
    LogIndented(run.log, "Unable to find " + path);
    EndRun(run, kExitNoDropFile);
  }
}

// Wildcat! 3.x, once the engine runs: MAKEWILD.DAT again, and CONFDESC.DAT.
void LoadWildcatFiles(Run& run) {
  Follow(run, LoadMakeWild(BbsOutputOf(run), run.bbs.wildcat));
  Follow(run, LoadConfDesc(BbsOutputOf(run), run.bbs.wildcat));
}

// The page cache, the network kind and the station number (the node).
void StartEngine(Run& run, int32_t node) {
  const uint64_t avail = plat::MemAvail();
  const int32_t reserve =
      avail > static_cast<uint64_t>(kPageCacheLimit)
          ? static_cast<int32_t>(std::min<uint64_t>(avail - kPageCacheLimit, INT32_MAX))
          : 0;
  if (!isam::ReservePageCache(reserve).Ok()) {
    run.console.SysopLine("Not Enough Memory");
    LogIndented(run.log, "Not Enough Memory, exiting.");
    EndRun(run, kExitDone);
  }
  const rb::NETTYPE net = run.cfg.NETWORK;
  isam::SetNetKind(rb::NetKindFor(net));
  isam::SetStationNumber(static_cast<uint16_t>(node & 0xFFFF));
  if (const isam::Status started = isam::NetStart(net != rb::NETTYPE::NO); !started.Ok()) {
    const std::string n = std::to_string(started.Error());
    LogIndented(run.log, "Error initializing Network. ERROR = " + n);
    run.console.SysopLine("Error initializing Network. ERROR = " + n);
  }
}

// Normal mode: the caller's port.
void OpenPort(Run& run, const CallerInfo& ci) {
  const uint8_t port = ci.COMPORT;
  if (!ComPortValid(port)) {
    LogIndented(run.log, "COM port " + std::to_string(port) +
                             " is not one of COM1 to COM4, exiting.");
    run.console.SysopLine("COM port " + std::to_string(port) + " is not one of COM1 to COM4");
    Shutdown(run);
  }
  const serial::ComStatus opened = run.console.ComInit(ci, run.cfg.CTS);
  if (run.console.Line() == nullptr) {
    // Nobody can reach the caller: say which port and why, on the screen,
    // in the log and (after the screen is restored) on standard error.
    const std::string text = "Unable to open COM" + std::to_string(port) + " (" +
                             PortOpenProblem(run.console.ComSettings()) +
                             "). ERROR = " + std::to_string(opened.code());
    LogIndented(run.log, text);
    run.console.SysopLine(text);
    plat::NoteAtExit("rbdoor: " + text);
    Shutdown(run, kExitNoPort);
  }
}

// The BBS starts the door on a call it has answered.  With no carrier
// nobody is on the line, and the modem, in command state, would take what
// the door writes for commands: the run ends before anything is written
// there.
void CheckCarrier(Run& run, uint8_t comPort) {
  if (run.console.Carrier()) return;
  const std::string text =
      "No carrier on COM" + std::to_string(comPort) + " (nobody is on the line)";
  LogIndented(run.log, text + ", exiting.");
  run.console.SysopLine(text);
  plat::NoteAtExit("rbdoor: " + text);
  Shutdown(run);
}

// An upgrade an earlier run on this node left unfinished is settled first
// (it may change RBDATA, and the screening must see it settled); then
// RBDATA.  A failure has been shown and logged; the run ends.
void OpenRbdataForRun(Run& run, int32_t node) {
  (void)SettlePendingUpgrade(run, node);
  if (!rb::OpenRbdata(run.cfg.DATPATH, run.rbdata, RbdataOutputOf(run)).Ok()) Shutdown(run);
}

void InstallInactivityLimit(Run& run) {
  const uint32_t seconds = InactivityLimitFromEnv();
  run.console.SetInactivityLimit(seconds);
  if (seconds == 0) return;
  run.console.SetInactivityHandler([&run, seconds] {
    LogIndented(run.log, "No input for " + std::to_string(seconds) + " seconds, exiting.");
    Shutdown(run);
  });
}

}  // namespace

bool LocalModeFor(uint8_t comPort, const std::vector<std::string>& args) {
  // Only the first argument counts, in either case: "/l /U" is a local run, while "/U /L" is not
  // unless the port is 0.
  return comPort == 0 || (!args.empty() && plat::AsciiUpper(args[0]) == "/L");
}

uint32_t InactivityLimitFromEnv() {
  const std::string text = plat::GetEnv("RB_INACTIVITY_SECONDS");
  // Nine digits at most keep the sum below from overflowing, since 999,999,999 fits in 32 bits.
  // Longer text counts as no limit, even if it is only leading zeros.
  if (text.empty() || text.size() > 9) return 0;
  uint32_t v = 0;
  for (char c : text) {
    // One character that is not a digit voids the whole value, so "60s", "+60" and " 60" all mean
    // no limit.
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // Large values are cut, not refused: "90000" gives 86400.
  return std::min(v, kMaxInactivitySeconds);
}

void ShowTitle(Console& con) {
  const std::string border(kTitleInside, '\xCD');
  const std::size_t pad = (kTitleInside - kTitleText.size()) / 2;
  std::string title(kTitleInside, ' ');
  title.replace(pad, kTitleText.size(), kTitleText);
  const std::string lines[] = {
      "\xD5" + border + "\xB8",
      "\xB3" + title + "\xB3",
      "\xB3" + std::string(kTitleInside, ' ') + "\xB3",
      "\xD4" + border + "\xBE",
  };
  con.SendAnsi(kReset);
  con.ClearScreen();
  for (int i = 0; i < 5; ++i) con.SendLine("");
  for (const std::string& line : lines) {
    con.SendAnsi(kReset);
    con.SendStr(std::string(kTitleIndent, ' '));
    con.SendAnsi(kTitleColour);
    con.SendLine(line);
  }
  con.SendAnsi(kReset);
  plat::TheScreen().Flush();
  const uint32_t waitTicks = plat::SecondsToTicks(kTitleWaitSeconds);
  const uint32_t start = plat::Ticks();
  for (;;) {
    if (con.InputReady()) break;
    if (plat::TicksSince(start) >= waitTicks) break;
    plat::Idle();
  }
  con.FlushInput();
}

void RunDoor(const std::vector<std::string>& args) {
  Run run;
  RunDoor(run, args);
}

void RunDoor(Run& run, const std::vector<std::string>& args) {
  StartRun();
  if (!TakeWorkBuffers(run.buffers)) {
    plat::RunTimeError(plat::kDosInsufficientMemory, "Heap overflow");
  }
  LoadConfiguration(run);
  const bool wildcat3 = run.cfg.BOARDTYPE == rb::BBSTYPE::WC3X;
  if (wildcat3) {
    Follow(run, LoadMakeWild(BbsOutputOf(run), run.bbs.wildcat));
    CheckDoorSys(run);
  }
  CallerInfo& ci = run.caller;
  ci = LoadDropFile(run);
  run.console.SetLocal(LocalModeFor(ci.COMPORT, args));
  InstallInactivityLimit(run);
  Classify(run.cfg, ci);
  StartEngine(run, ci.NODEID);
  if (wildcat3) LoadWildcatFiles(run);
  OpenRbdataForRun(run, ci.NODEID);
  if (!run.console.Local()) {
    OpenPort(run, ci);
    CheckCarrier(run, ci.COMPORT);
  }
  ShowTitle(run.console);
  if (!ScreenCaller(run, ci, plat::Now())) Shutdown(run);
  ci.PHONENUM = IntroDialogue(run, ci);
  Classify(run.cfg, ci);
  if (!ScreenCaller(run, ci, plat::Now())) Shutdown(run);
  if (run.console.Local()) {
    TestReport(run.console, run.cfg, ci, DumpRequested(args));
    LogIndented(run.log, "Local test run, no call placed, exiting.");
  } else {
    if (!run.console.Online()) {  // gone before confirming: nobody to call back
      LogIndented(run.log, "Caller hung up before the callback, exiting.");
      Shutdown(run);
    }
    CallbackDial(run, ci);
    CallbackSession(run, ci);
  }
  Shutdown(run);
}

}  // namespace door
