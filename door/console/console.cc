#include "door/console/console.h"

#include <string>
#include <utility>

#include "serial/tick_timer.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/screen.h"

namespace door {
namespace {

constexpr char kEsc = '\x1B';
constexpr char kBel = '\x07';
constexpr uint16_t kFileBlock = 2048;  // SendFile reads in blocks of this size
constexpr uint32_t kHangupMs = 1000;   // DTR low this long in HangUp
constexpr uint32_t kSecondsPerDay = 86400;

}  // namespace

// Offers the byte to the caller until the port takes it.  Without carrier
// nobody is on the line and the byte goes nowhere: on a modem in command
// state the door's text would be taken for commands.  The wait for room in
// the transmit buffer ends when carrier drops: the byte is then lost to
// the caller, who is gone.  A line that takes nothing with carrier up (a
// far end that never reads) is given up under the inactivity limit, as the
// input waits are.
void Console::PutRemote(ConsoleLine& line, uint8_t b) {
  if (!line.Carrier()) return;
  serial::TickTimer limit = serial::NewTimer(inactivityTicks_);
  while (!line.PutChar(b)) {
    while (!line.TransReady()) {
      if (!line.Carrier()) return;
      plat::Idle();
      if (inactivityTicks_ != 0 && onInactive_ && serial::TimerExpired(limit)) {
        limit = serial::NewTimer(inactivityTicks_);
        onInactive_();
      }
    }
  }
}

void Console::LocalOut(uint8_t ch) { ansi_.Feed(plat::TheScreen(), ch); }

std::unique_ptr<ConsoleLine> Console::SetLine(std::unique_ptr<ConsoleLine> line) {
  std::swap(line_, line);
  return line;
}

ConsoleLine* Console::Line() const { return RemoteLine(); }

serial::ComStatus Console::OpenCom() {
  if (local_) return serial::kComOk;
  PortLineOpen opened = portFactory_ ? portFactory_(settings_) : MakePortLine(settings_);
  line_ = std::move(opened.line);
  return opened.status;
}

void Console::CloseCom() {
  if (local_) return;
  if (auto line = std::move(line_)) line->Close();
}

void Console::SendChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (ConsoleLine* line = RemoteLine()) PutRemote(*line, b);
  LocalOut(b);
}

void Console::SendStr(std::string_view s) {
  for (char c : s) SendChar(c);
}

void Console::SendLine(std::string_view s) {
  SendStr(s);
  SendStr("\n\r");
}

void Console::SendAnsi(std::string_view s) { SendStr(s); }

void Console::SendRemote(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  for (char c : s) PutRemote(*line, static_cast<uint8_t>(c));
}

void Console::SendSecret(std::string_view s) {
  ConsoleLine* line = RemoteLine();
  for (char c : s) {
    if (line) PutRemote(*line, static_cast<uint8_t>(c));
    LocalOut('*');
  }
}

void Console::LocalStr(std::string_view s) {
  for (char c : s) LocalOut(static_cast<uint8_t>(c));
}

void Console::LocalLine(std::string_view s) {
  LocalStr(s);
  LocalStr("\n\r");
}

// The cursor goes home with the clear: ANSI.SYS homes it on ESC [2J, but
// a VT100-like terminal leaves it where it was.
void Console::ClearScreen() {
  SendStr(std::string(1, kEsc) + "[2J" + kEsc + "[H");
}

void Console::CursorLeft(int n) {
  SendStr(std::string(1, kEsc) + "[" + std::to_string(n) + "D");
}

// A file that cannot be opened sends nothing; a read error ends the file
// where it happened.
void Console::SendFile(std::string_view name) {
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

void Console::Beep() {
  if (local_) {
    SendChar(kBel);
  } else {
    SendRemote(std::string(1, kBel));
  }
}

// A teletype of its own on the platform screen: the cursor is the screen's,
// so these lines follow whatever the console wrote last.
void Console::SysopStr(std::string_view s) {
  plat::Screen& scr = plat::TheScreen();
  sysop_.SetAttr(LocalAnsi::kNormalAttr);
  for (char c : s) sysop_.Feed(scr, static_cast<uint8_t>(c));
  scr.Flush();
}

void Console::SysopLine(std::string_view s) {
  SysopStr(s);
  SysopStr("\n\r");
}

bool Console::Online() {
  if (local_) return true;
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool Console::Carrier() {
  ConsoleLine* line = RemoteLine();
  return line && line->Carrier();
}

bool Console::RingSeen() {
  ConsoleLine* line = RemoteLine();
  return line && line->RingSeen();
}

void Console::HangUp() {
  ConsoleLine* line = RemoteLine();
  if (!line) return;
  line->SetModemLines(false, false);
  plat::Delay(kHangupMs);
  line->SetModemLines(true, true);
}

void Console::DrainOut(uint32_t ticks) {
  if (ConsoleLine* line = RemoteLine()) line->DrainOut(ticks);
}

serial::ComStatus Console::ExecCommand(std::string_view text) {
  ConsoleLine* line = RemoteLine();
  return line ? line->ExecCommand(text) : serial::ComStatus(serial::kComTimeout);
}

std::string Console::LastResponse() {
  ConsoleLine* line = RemoteLine();
  return line ? line->LastResponse() : std::string();
}

int32_t Console::LastCode() {
  ConsoleLine* line = RemoteLine();
  return line ? line->LastCode() : -1;
}

serial::ComStatus Console::Answer() {
  ConsoleLine* line = RemoteLine();
  return line ? line->Answer() : serial::ComStatus(serial::kComTimeout);
}

void Console::SetTimeouts(int16_t shortTicks, int16_t longTicks) {
  if (ConsoleLine* line = RemoteLine()) line->SetTimeouts(shortTicks, longTicks);
}

void Console::SetInactivityLimit(uint32_t seconds) {
  if (seconds > kSecondsPerDay) seconds = kSecondsPerDay;
  inactivityTicks_ = plat::SecondsToTicks(seconds);
}

}  // namespace door
