#include <string>
#include <utility>

#include "door/console/console.h"
#include "door/console/state.h"
#include "serial/tick_timer.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/screen.h"

namespace door {

bool LocalMode = false;

namespace {

constexpr char kEsc = '\x1B';
constexpr char kBel = '\x07';
constexpr uint16_t kFileBlock = 2048;  // SendFile reads in blocks of this size
constexpr uint32_t kHangupMs = 1000;   // DTR low this long in HangUp
constexpr uint32_t kSecondsPerDay = 86400;

// Offers the byte to the caller until the port takes it.  Without carrier
// nobody is on the line and the byte goes nowhere: on a modem in command
// state the door's text would be taken for commands.  The wait for room in
// the transmit buffer ends when carrier drops: the byte is then lost to
// the caller, who is gone.  A line that takes nothing with carrier up (a
// far end that never reads) is given up under the inactivity limit, as the
// input waits are.
void PutRemote(ConsoleLine& line, uint8_t b) {
  if (!line.Carrier()) return;
  ConsoleState& c = Console();
  serial::TickTimer limit = serial::NewTimer(c.inactivityTicks);
  while (!line.PutChar(b)) {
    while (!line.TransReady()) {
      if (!line.Carrier()) return;
      plat::Idle();
      if (c.inactivityTicks != 0 && c.onInactive && serial::TimerExpired(limit)) {
        limit = serial::NewTimer(c.inactivityTicks);
        c.onInactive();
      }
    }
  }
}

}  // namespace

ConsoleState& Console() {
  static ConsoleState state;
  return state;
}

void LocalOut(uint8_t ch) {
  plat::Screen& scr = plat::TheScreen();
  Console().ansi.Feed(scr, ch);
}

const DoorComRec& ComSettings() { return Console().settings; }

std::unique_ptr<ConsoleLine> SetConsoleLine(std::unique_ptr<ConsoleLine> line) {
  std::swap(Console().line, line);
  return line;
}

ConsoleLine* TheConsoleLine() { return RemoteLine(); }

void SetPortLineFactory(PortLineFactory factory) {
  Console().portFactory = std::move(factory);
}

void OpenCom() {
  if (LocalMode) return;
  ConsoleState& c = Console();
  c.line = c.portFactory ? c.portFactory(c.settings) : MakePortLine(c.settings);
}

void CloseCom() {
  if (LocalMode) return;
  if (auto line = std::move(Console().line)) line->Close();
}

void SendChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (ConsoleLine* line = RemoteLine()) PutRemote(*line, b);
  LocalOut(b);
}

void SendStr(std::string_view s) {
  for (char c : s) SendChar(c);
}

void SendLine(std::string_view s) {
  SendStr(s);
  SendStr("\n\r");
}

void SendAnsi(std::string_view s) { SendStr(s); }

void SendRemote(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  for (char c : s) PutRemote(*line, static_cast<uint8_t>(c));
}

void SendSecret(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  for (char c : s) {
    if (line) PutRemote(*line, static_cast<uint8_t>(c));
    LocalOut('*');
  }
}

void LocalStr(std::string_view s) {
  for (char c : s) LocalOut(static_cast<uint8_t>(c));
}

void LocalLine(std::string_view s) {
  LocalStr(s);
  LocalStr("\n\r");
}

// The cursor goes home with the clear: ANSI.SYS homes it on ESC [2J, but
// a VT100-like terminal leaves it where it was.
void ClearScreen() {
  SendStr(std::string(1, kEsc) + "[2J" + kEsc + "[H");
}

void CursorLeft(int n) {
  SendStr(std::string(1, kEsc) + "[" + std::to_string(n) + "D");
}

// A file that cannot be opened sends nothing; a read error ends the file
// where it happened.
void SendFile(std::string_view name) {
  plat::DosFile f;
  if (f.Open(name, plat::kModeReadShared) != plat::kDosOk) return;
  char block[kFileBlock];
  for (;;) {
    uint16_t got = 0;
    if (plat::DosRead(f.get(), block, kFileBlock, &got) != plat::kDosOk) break;
    for (uint16_t i = 0; i < got; ++i) SendChar(block[i]);
    if (got < kFileBlock) break;
  }
}

void Beep() {
  if (LocalMode) {
    SendChar(kBel);
  } else {
    SendRemote(std::string(1, kBel));
  }
}

bool Online() {
  if (LocalMode) return true;
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool Carrier() {
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool RingSeen() {
  ConsoleLine* line = RemoteLine();
  return line && line->RingSeen();
}

void HangUp() {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  line->SetModemLines(false, false);
  plat::Delay(kHangupMs);
  line->SetModemLines(true, true);
}

void DrainOut(uint32_t ticks) {
  if (ConsoleLine* line = RemoteLine()) line->DrainOut(ticks);
}

void ExecCommand(std::string_view text) {
  if (ConsoleLine* line = RemoteLine()) line->ExecCommand(text);
}

std::string LastResponse() {
  ConsoleLine* line = RemoteLine();
  return line ? line->LastResponse() : std::string();
}

int32_t LastCode() {
  ConsoleLine* line = RemoteLine();
  return line ? line->LastCode() : -1;
}

void Answer() {
  if (ConsoleLine* line = RemoteLine()) line->Answer();
}

void SetTimeouts(int16_t shortTicks, int16_t longTicks) {
  if (ConsoleLine* line = RemoteLine()) line->SetTimeouts(shortTicks, longTicks);
}

void SetInactivityLimit(uint32_t seconds) {
  if (seconds > kSecondsPerDay) seconds = kSecondsPerDay;
  Console().inactivityTicks = plat::SecondsToTicks(seconds);
}

void SetInactivityHandler(std::function<void()> handler) {
  Console().onInactive = std::move(handler);
}

void ResetConsole() {
  ConsoleState& c = Console();
  c.line.reset();
  c.settings = DoorComRec{};
  c.ansi.Reset();
  c.inactivityTicks = 0;
  c.onInactive = nullptr;
  c.portFactory = nullptr;
  LocalMode = false;
}

}  // namespace door
