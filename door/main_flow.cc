#include "door/main_flow.h"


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
#include "door/console/console.h"
#include "door/console/colours.h"
#include "door/console/settings.h"
#include "door/dialer.h"
#include "door/dropfile.h"
#include "door/dropfile_text.h"
#include "door/duplicate.h"
#include "door/intro.h"
#include "door/screen_rules.h"
#include "serial/comstatus.h"
#include "door/session.h"
#include "door/shutdown.h"
#include "door/sysop_screen.h"
#include "door/test_report.h"
#include "door/upgrade_settle.h"
#include "door/work_buffers.h"
#include "isam/engine.h"
#include "isam/net.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr int kTitleIndent = 17;
constexpr std::size_t kTitleInside = 42;
constexpr std::string_view kTitleText = "Ringback Professional v1.0";
constexpr std::string_view kTitleColour = "\x1B[1;37;44m";  // bright white on blue
constexpr uint32_t kMaxInactivitySeconds = 86400;


// Step 3.  Every failure ends the run with its line on the screen and in
// RBLOG.0 of the current directory (DATPATH is not known, or not to be
// trusted, yet).
void LoadConfiguration() {
  const rb::DoorCfgResult r = rb::LoadCfgForDoor(&rb::TheConfig());
  switch (r.outcome) {
    case rb::DoorCfgOutcome::kLoaded:
      break;
    case rb::DoorCfgOutcome::kMissing:
      SysopLine(rb::kDoorCfgMissingScreen);
      SysopLine(rb::kCfgMakeHint);
      LogIndented(rb::kDoorCfgMissingLog);
      EndRun(rb::kDoorCfgExitCode);
    case rb::DoorCfgOutcome::kReadFailed:
      SysopLine(rb::DoorCfgErrorScreen(r.error));
      LogIndented(rb::DoorCfgErrorScreen(r.error));
      if (const std::string why = plat::DosNotAFileReason(rb::kCfgFileName); !why.empty()) {
        // A FIFO or device in its place: say so, on the screen and (once the
        // screen is restored) on stderr.
        const std::string line = std::string("rbdoor: ") + rb::kCfgFileName + ": " + why;
        SysopLine(line);
        plat::NoteAtExit(line);
      }
      EndRun(rb::kDoorCfgExitCode);
  }
  const std::vector<rb::CfgProblem> problems = rb::CheckCfgFields(rb::TheConfig());
  if (!problems.empty()) {
    // A record of garbage (a damaged or foreign file) is not used: the door
    // would create files of its names.  The first wrong field is named.
    const std::string text = std::string(rb::kCfgFileName) + ": " + problems.front().text;
    SysopLine(text);
    SysopLine(rb::kCfgMakeHint);
    LogIndented(text);
    plat::NoteAtExit("rbdoor: " + text);
    EndRun(rb::kDoorCfgExitCode);
  }
  TheLogContext().DATPATH = rb::TheConfig().DATPATH;
}

// Step 4, second half: DOOR.SYS must be in CATPATH, joined as the drop-file
// readers join it (a backslash in between when CATPATH ends in no separator
// and no colon).
void CheckDoorSys() {
  const std::string path = JoinDropPath(rb::TheConfig().CATPATH, "DOOR.SYS");
  if (!plat::DosExists(path)) {
    SysopLine("Unable to find " + path);
    LogIndented("Unable to find " + path);
    EndRun(kExitNoDropFile);
  }
}

// Step 8.
void StartEngine() {
  const uint64_t avail = plat::MemAvail();
  const int32_t reserve =
      avail > static_cast<uint64_t>(kPageCacheLimit)
          ? static_cast<int32_t>(std::min<uint64_t>(avail - kPageCacheLimit, INT32_MAX))
          : 0;
  isam::ReservePageCache(reserve);
  if (!isam::EngineOK) {
    SysopLine("Not Enough Memory");
    LogIndented("Not Enough Memory, exiting.");
    EndRun(kExitDone);
  }
  const rb::NETTYPE net = rb::TheConfig().NETWORK;
  isam::SetNetKind(rb::NetKindFor(net));
  isam::SetStationNumber(static_cast<uint16_t>(TheCaller().NODEID & 0xFFFF));
  isam::NetStart(net != rb::NETTYPE::NO);
  if (!isam::EngineOK) {
    const std::string n = std::to_string(isam::EngineError);
    LogIndented("Error initializing Network. ERROR = " + n);
    SysopLine("Error initializing Network. ERROR = " + n);
  }
}

// Step 11.
void OpenPort() {
  const uint8_t port = TheCaller().COMPORT;
  if (!ComPortValid(port)) {
    LogIndented("COM port " + std::to_string(port) +
                " is not one of COM1 to COM4, exiting.");
    SysopLine("COM port " + std::to_string(port) + " is not one of COM1 to COM4");
    Shutdown();
  }
  ComInit();
  if (TheConsoleLine() == nullptr) {
    // Nobody can reach the caller: say which port and why, on the screen,
    // in the log and (after the screen is restored) on standard error.
    const std::string text = "Unable to open COM" + std::to_string(port) + " (" +
                             PortOpenProblem(ComSettings()) +
                             "). ERROR = " + std::to_string(serial::COMSTATUS);
    LogIndented(text);
    SysopLine(text);
    plat::NoteAtExit("rbdoor: " + text);
    Shutdown(kExitNoPort);
  }
}

// Step 11, last: the BBS starts the door on a call it has answered.  With
// no carrier nobody is on the line, and the modem, in command state, would
// take what the door writes for commands: the run ends before anything is
// written there.
void CheckCarrier() {
  if (Carrier()) return;
  const std::string text =
      "No carrier on COM" + std::to_string(TheCaller().COMPORT) + " (nobody is on the line)";
  LogIndented(text + ", exiting.");
  SysopLine(text);
  plat::NoteAtExit("rbdoor: " + text);
  Shutdown();
}

// Step 10: an upgrade an earlier run on this node left unfinished is settled
// first (it may change RBDATA, and the screening must see it settled);
// then RBDATA.  A failure has been shown and logged; the run ends.
void OpenRbdataForRun() {
  (void)SettlePendingUpgrade(rb::TheConfig(), TheCaller().NODEID);
  if (!rb::OpenRbdata(rb::TheConfig().DATPATH, TheRbdata(), DoorRbdataOutput())) Shutdown();
}

void InstallInactivityLimit() {
  const uint32_t seconds = InactivityLimitFromEnv();
  SetInactivityLimit(seconds);
  if (seconds == 0) return;
  SetInactivityHandler([seconds] {
    LogIndented("No input for " + std::to_string(seconds) + " seconds, exiting.");
    Shutdown();
  });
}

}  // namespace

bool LocalModeFor(uint8_t comPort, const std::vector<std::string>& args) {
  return comPort == 0 || (!args.empty() && plat::AsciiUpper(args[0]) == "/L");
}

uint32_t InactivityLimitFromEnv() {
  const std::string text = plat::GetEnv("RB_INACTIVITY_SECONDS");
  if (text.empty() || text.size() > 9) return 0;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return std::min(v, kMaxInactivitySeconds);
}

void ShowTitle() {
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
  SendAnsi(kReset);
  ClearScreen();
  for (int i = 0; i < 5; ++i) SendLine("");
  for (const std::string& line : lines) {
    SendAnsi(kReset);
    SendStr(std::string(kTitleIndent, ' '));
    SendAnsi(kTitleColour);
    SendLine(line);
  }
  SendAnsi(kReset);
  plat::TheScreen().Flush();
  const uint32_t waitTicks = plat::SecondsToTicks(kTitleWaitSeconds);
  const uint32_t start = plat::Ticks();
  for (;;) {
    if (InputReady()) break;
    if (plat::TicksSince(start) >= waitTicks) break;
    plat::Idle();
  }
  FlushInput();
}

void RunDoor(const std::vector<std::string>& args) {
  // 1
  isam::EngineStart();
  plat::Screen& scr = plat::TheScreen();
  scr.Clear(kLightGreyOnBlack);
  scr.SetCursor(0, 0);
  // 2
  WorkBuffers& buffers = TheWorkBuffers();
  buffers.user.reset(static_cast<uint8_t*>(plat::MemAlloc(kUserBufferSize)));
  buffers.message.reset(static_cast<uint8_t*>(plat::MemAlloc(kMessageBufferSize)));
  if (!buffers.user || !buffers.message) {
    plat::RunTimeError(plat::kDosInsufficientMemory, "Heap overflow");
  }
  // 3
  LoadConfiguration();
  const rb::RBCFGREC& cfg = rb::TheConfig();
  const bool wildcat3 = cfg.BOARDTYPE == rb::BBSTYPE::WC3X;
  // 4
  if (wildcat3) {
    Follow(LoadMakeWild(SysopScreen(), TheBbsFiles().wildcat));
    CheckDoorSys();
  }
  // 5
  LoadDropFile();
  TheLogContext().NODEID = TheCaller().NODEID;
  // 6
  LocalMode = LocalModeFor(TheCaller().COMPORT, args);
  InstallInactivityLimit();
  // 7
  Classify();
  // 8
  StartEngine();
  // 9
  if (wildcat3) {
    Follow(LoadMakeWild(SysopScreen(), TheBbsFiles().wildcat));
    Follow(LoadConfDesc(SysopScreen(), TheBbsFiles().wildcat));
  }
  // 10
  OpenRbdataForRun();
  // 11
  if (!LocalMode) {
    OpenPort();
    CheckCarrier();
  }
  // 12
  ShowTitle();
  // 13
  if (!ScreenCaller()) Shutdown();
  // 14
  IntroDialogue();
  // 15
  if (LocalMode) {
    TestReport(cfg, TheCaller(), DumpRequested(args));
    LogIndented("Local test run, no call placed, exiting.");
  } else {
    if (!Online()) {  // gone before confirming: nobody to call back
      LogIndented("Caller hung up before the callback, exiting.");
      Shutdown();
    }
    CallbackDial();
    CallbackSession();
  }
  // 16
  Shutdown();
}

}  // namespace door
