#include "door/dialer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/config.h"
#include "door/bbs/activity_log.h"
#include "door/caller_info.h"
#include "door/run.h"
#include "door/screenfile.h"
#include "serial/comstatus.h"
#include "serial/tick_timer.h"
#include "door/shutdown.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace door {
namespace {

// The status window, 1-based rows and columns.
constexpr int kSaveTop = 4, kSaveLeft = 15, kSaveBottom = 16, kSaveRight = 67;
// The frame ends one row and two columns inside the saved area, because DRAWFRAME puts its shadow
// in row 16 and columns 66 and 67.
constexpr int kFrameBottom = 15, kFrameRight = 65;
constexpr std::string_view kFrameTitle = " Calling User Press ESC to Abort ";
constexpr uint8_t kFrameAttr = 0x1E;  // yellow on blue
constexpr uint8_t kTextAttr = 0x1F;   // white on blue
constexpr int kLabelCol = 17, kValueCol = 34;
constexpr int kPassRow = 11, kStatusRow = 12, kResponseRow = 13;
constexpr std::size_t kValueWidth = 30;

constexpr int16_t kShortTicks = plat::SecondsToTicks(10), kLongTicks = plat::SecondsToTicks(60);
// The most the modem is given to be ready before ATZ and the initialisation
// line, and to take them in after.
constexpr uint32_t kModemPauseMs = 2500;
constexpr auto kModemPauseTicks = static_cast<int16_t>(plat::SecondsToTicks(kModemPauseMs, 1000));
constexpr int16_t kKeepTimeout = -1;  // SetTimeouts: leave that one as it is
constexpr std::string_view kReadyCheck = "AT\r";
constexpr uint32_t kAnswerWaitTicks = plat::SecondsToTicks(10);  // the ten seconds before a dial
constexpr uint32_t kDialTicksPerSecond = 18;  // the dial time-out per second of DIAL_WAIT
constexpr uint16_t kMaxDialWait = 1820;      // 18 x 1820 still fits the modem's time-outs
constexpr uint16_t kMaxScreenWait = 65;      // seconds
constexpr uint16_t kMaxPasses = 254;         // the pass counter is 8 bits
constexpr std::string_view kNoDialTone = "NO DIAL TONE";
constexpr int32_t kNoDialToneCode = 6;

constexpr uint32_t kAnswerPauseMs = 1000, kAfterAnswerMs = 2000, kBeforeHangupMs = 5000;
constexpr uint32_t kSentTicks = 20;
constexpr std::string_view kAnswerScreen = "ANSWER";
constexpr uint16_t kEscChar = 0x1B;

void Put(int row, int col, std::string_view text) {
  plat::Screen& scr = plat::TheScreen();
  scr.Write(row - 1, col - 1, kTextAttr, text);
  scr.Flush();
}

// Fills up to the value width so that a shorter text covers the longer one shown before it; longer
// text is not cut.
std::string Padded(std::string s) {
  if (s.size() < kValueWidth) s.resize(kValueWidth, ' ');
  return s;
}

void ShowStatus(std::string_view text) { Put(kStatusRow, kValueCol, text); }
void ShowResponse(const std::string& text) { Put(kResponseRow, kValueCol, Padded(text)); }
void ShowPass(uint8_t pass) { Put(kPassRow, kValueCol, Padded(std::to_string(pass))); }

void DrawWindow(const CallerInfo& ci) {
  DrawFrame(kSaveLeft, kSaveTop, kFrameRight, kFrameBottom, kFrameTitle, kFrameAttr);
  const std::pair<int, std::string> lines[] = {
      {6, "     User Name : " + ci.USERNAME},
      {7, "      Password : " + std::string(ci.PASSWORD.size(), '*')},
      {8, "          From : " + ci.WHEREFROM},
      {9, "  Phone Number : " + ci.PHONENUM},
      {10, "Number to Dial : " + ci.DIALNUM},
      {kPassRow, "        Pass # : "},
      {kStatusRow, "        Status : "},
      {kResponseRow, "Modem Response : "},
  };
  for (const auto& [row, text] : lines) Put(row, kLabelCol, text.substr(0, kFrameRight - kLabelCol));
}

// The modem's answer to the last command: its text, or the numeric code in
// decimal when it answered in digits.
void TakeResponse(Console& con, DialState& st) {
  st.response = con.LastResponse();
  st.code = con.LastCode();
  if (st.response.empty()) st.response = std::to_string(st.code);
  ShowResponse(st.response);
}

bool CallArriving(Console& con, const DialState& st) {
  return st.response == kNoDialTone || (con.LastResponse().empty() && st.code == kNoDialToneCode);
}

// Waits until the modem is ready for a command, at most the pause: a bare
// "AT" answered with OK says so.  An answer other than OK is what the
// modem said before (the NO CARRIER of the hang-up, held back while RTS
// was down), and the modem is asked again; one that says nothing takes
// the whole pause.
void AwaitModemReady(Console& con) {
  const serial::TickTimer pause = serial::NewTimer(static_cast<uint32_t>(kModemPauseTicks));
  for (int32_t left; (left = serial::RemainingTicks(pause)) > 0;) {
    con.SetTimeouts(static_cast<int16_t>(left), kKeepTimeout);
    if (con.ExecCommand(kReadyCheck).ok()) return;
    plat::Idle();
  }
}

// One command of the modem's set-up, in the pauses that give a modem time
// to be ready for it and to take it in; an OK ends either pause early.
// Returns whether the modem answered OK: it is then ready for the next.
bool ModemStep(Console& con, std::string_view status, const std::string& command, bool ready) {
  if (!ready) AwaitModemReady(con);
  con.SetTimeouts(kShortTicks, kLongTicks);
  ShowStatus(status);
  if (con.ExecCommand(command + "\r").ok()) return true;
  plat::Delay(kModemPauseMs);
  return false;
}

void ResetAndInitialise(Console& con, const rb::RBCFGREC& cfg) {
  bool ready = false;
  if (cfg.SENDATZ) ready = ModemStep(con, "Sending ATZ", "ATZ", ready);
  if (!cfg.INITSTRING.empty()) {
    ModemStep(con, "Initializing Modem", cfg.INITSTRING, ready);
    const std::string text = con.LastResponse();
    if (!text.empty()) ShowResponse(text);
  }
}

enum class WaitEnd { kKey, kRing, kExpired };

// The ten seconds the caller has to set the modem to answer.
WaitEnd WaitBeforeDial(Console& con) {
  const serial::TickTimer timer = serial::NewTimer(kAnswerWaitTicks);
  plat::Screen& scr = plat::TheScreen();
  for (;;) {
    ShowStatus(Padded("Waiting " + std::to_string(serial::RemainingSecs(timer))));
    const bool ring = con.RingSeen();
    if (scr.KeyPressed()) return WaitEnd::kKey;
    if (ring) return WaitEnd::kRing;
    if (serial::TimerExpired(timer)) return WaitEnd::kExpired;
    plat::Idle();
  }
}

// One dial of ci's DIALNUM; true when it connected.
bool Dial(Run& run, DialState& st, const CallerInfo& ci) {
  Console& con = run.console;
  const rb::RBCFGREC& cfg = run.cfg;
  const auto ticks = static_cast<int16_t>(kDialTicksPerSecond * std::min(cfg.DIAL_WAIT, kMaxDialWait));
  con.SetTimeouts(ticks, ticks);
  ShowStatus(Padded("Dialing " + ci.DIALNUM));
  const bool connected = con.ExecCommand("ATD" + ci.DIALNUM + "\r") == serial::kComConnect;
  LogIndented(run.log, "Calling " + ci.DIALNUM);
  TakeResponse(con, st);
  LogIndented(run.log, "Pass # " + std::to_string(st.pass) + " Modem Response : " + st.response);
  if (CallArriving(con, st)) AnswerCall(run, st);
  return connected;
}

void TellOtherCaller(Run& run) {
  Console& con = run.console;
  if (ScreenExists(run, kAnswerScreen)) {
    ShowScreen(run, kAnswerScreen);
    return;
  }
  const std::string& board = run.cfg.BOARDNAME;
  con.SendRemote("Sorry, " + board + " is attempting to process a call\n\r");
  con.SendRemote("back verification to another user. Please call back at another\n\r");
  con.SendRemote("time.\n\r");
}

}  // namespace

void AnswerCall(Run& run, DialState& st) {
  Console& con = run.console;
  con.SetTimeouts(kShortTicks, kLongTicks);
  plat::Delay(kAnswerPauseMs);
  ShowStatus(Padded("Ring detected, Answering Phone"));
  LogIndented(run.log, "Outbound/Inbound Call Collision, Answering Phone");
  (void)con.Answer();  // what it said is read below
  plat::Delay(kAfterAnswerMs);
  TakeResponse(con, st);
  LogIndented(run.log, "Modem Response : " + st.response);
  TellOtherCaller(run);
  con.DrainOut(kSentTicks);
  plat::Delay(kBeforeHangupMs);
  con.HangUp();
  --st.pass;
}

void CallbackDial(Run& run, const CallerInfo& ci) {
  const rb::RBCFGREC& cfg = run.cfg;
  Console& con = run.console;
  plat::Screen& scr = plat::TheScreen();
  con.HangUp();
  const std::vector<plat::Cell> saved =
      scr.SaveArea(kSaveTop - 1, kSaveLeft - 1, kSaveBottom - 1, kSaveRight - 1);
  DrawWindow(ci);
  DialState st;
  st.passes = static_cast<uint8_t>(
      std::min(ci.IsLongDistance() ? cfg.LD_RETRIES : cfg.LOCAL_RETRIES, kMaxPasses));
  bool key = false, connected = false;
  do {
    ShowPass(st.pass);
    ResetAndInitialise(con, cfg);
    switch (WaitBeforeDial(con)) {
      case WaitEnd::kKey: key = true; break;
      case WaitEnd::kRing: AnswerCall(run, st); break;
      case WaitEnd::kExpired: connected = Dial(run, st, ci); break;
    }
    ++st.pass;
  } while (!key && st.pass <= st.passes && !connected);
  if (connected) plat::Delay(1000u * std::min(cfg.SCREEN_WAIT, kMaxScreenWait));
  scr.RestoreArea(kSaveTop - 1, kSaveLeft - 1, kSaveBottom - 1, kSaveRight - 1, saved);
  scr.Flush();
  if (key) {
    if ((scr.ReadKey() & 0xFF) == kEscChar) {
      LogIndented(run.log, "Callback aborted at the local keyboard, exiting.");
      Shutdown(run);
    }
    return;
  }
  if (!con.Carrier()) {
    const int made = st.pass - 1;
    LogIndented(run.log, connected ? std::string("Carrier lost after the connection, exiting.")
                                   : "No connection after " + std::to_string(made) +
                                         (made == 1 ? " pass" : " passes") + ", exiting.");
    Shutdown(run);
  }
}

}  // namespace door
