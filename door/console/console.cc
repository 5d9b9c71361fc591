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
constexpr uint16_t kFileBlock = 2048;  // SENDFILE reads in blocks of this size
constexpr uint32_t kHangupMs = 1000;   // DTR low this long in HANGUP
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
  serial::TICKTIMER limit = serial::NEWTIMER(c.inactivityTicks);
  while (!line.PutChar(b)) {
    while (!line.TransReady()) {
      if (!line.Carrier()) return;
      plat::Idle();
      if (c.inactivityTicks != 0 && c.onInactive && serial::TIMEREXPIRED(limit)) {
        limit = serial::NEWTIMER(c.inactivityTicks);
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

const DOORCOMREC& ComSettings() { return Console().settings; }

std::unique_ptr<ConsoleLine> SetConsoleLine(std::unique_ptr<ConsoleLine> line) {
  std::swap(Console().line, line);
  return line;
}

ConsoleLine* TheConsoleLine() { return RemoteLine(); }

void SetPortLineFactory(PortLineFactory factory) {
  Console().portFactory = std::move(factory);
}

void OPENCOM() {
  if (LocalMode) return;
  ConsoleState& c = Console();
  c.line = c.portFactory ? c.portFactory(c.settings) : MakePortLine(c.settings);
}

void CLOSECOM() {
  if (LocalMode) return;
  if (auto line = std::move(Console().line)) line->Close();
}

void SENDCHAR(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (ConsoleLine* line = RemoteLine()) PutRemote(*line, b);
  LocalOut(b);
}

void SENDSTR(std::string_view s) {
  for (char c : s) SENDCHAR(c);
}

void SENDLINE(std::string_view s) {
  SENDSTR(s);
  SENDSTR("\n\r");
}

void SENDANSI(std::string_view s) { SENDSTR(s); }

void SENDREMOTE(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  for (char c : s) PutRemote(*line, static_cast<uint8_t>(c));
}

void SENDSECRET(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  for (char c : s) {
    if (line) PutRemote(*line, static_cast<uint8_t>(c));
    LocalOut('*');
  }
}

void LOCALSTR(std::string_view s) {
  for (char c : s) LocalOut(static_cast<uint8_t>(c));
}

void LOCALLINE(std::string_view s) {
  LOCALSTR(s);
  LOCALSTR("\n\r");
}

// The cursor goes home with the clear: ANSI.SYS homes it on ESC [2J, but
// a VT100-like terminal leaves it where it was.
void CLEARSCREEN() {
  SENDSTR(std::string(1, kEsc) + "[2J" + kEsc + "[H");
}

void CURSORLEFT(int n) {
  SENDSTR(std::string(1, kEsc) + "[" + std::to_string(n) + "D");
}

// A file that cannot be opened sends nothing; a read error ends the file
// where it happened.
void SENDFILE(std::string_view name) {
  plat::DosFile f;
  if (f.Open(name, plat::kModeReadShared) != plat::kDosOk) return;
  char block[kFileBlock];
  for (;;) {
    uint16_t got = 0;
    if (plat::DosRead(f.get(), block, kFileBlock, &got) != plat::kDosOk) break;
    for (uint16_t i = 0; i < got; ++i) SENDCHAR(block[i]);
    if (got < kFileBlock) break;
  }
}

void BEEP() {
  if (LocalMode) {
    SENDCHAR(kBel);
  } else {
    SENDREMOTE(std::string(1, kBel));
  }
}

bool ONLINE() {
  if (LocalMode) return true;
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool CARRIERUP() {
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool RINGING() {
  ConsoleLine* line = RemoteLine();
  return line && line->RingSeen();
}

void HANGUP() {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  line->SetModemLines(false, false);
  plat::Delay(kHangupMs);
  line->SetModemLines(true, true);
}

void WAITSENT(uint32_t ticks) {
  if (ConsoleLine* line = RemoteLine()) line->DrainOut(ticks);
}

void MODEMCMD(std::string_view text) {
  if (ConsoleLine* line = RemoteLine()) line->ModemCommand(text);
}

std::string MODEMTEXT() {
  ConsoleLine* line = RemoteLine();
  return line ? line->ModemText() : std::string();
}

int32_t MODEMCODE() {
  ConsoleLine* line = RemoteLine();
  return line ? line->ModemCode() : -1;
}

void MODEMANSWER() {
  if (ConsoleLine* line = RemoteLine()) line->ModemAnswer();
}

void MODEMTIMEOUTS(int16_t shortTicks, int16_t longTicks) {
  if (ConsoleLine* line = RemoteLine()) line->ModemTimeouts(shortTicks, longTicks);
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
  c.settings = DOORCOMREC{};
  c.ansi.Reset();
  c.inactivityTicks = 0;
  c.onInactive = nullptr;
  c.portFactory = nullptr;
  LocalMode = false;
}

}  // namespace door
