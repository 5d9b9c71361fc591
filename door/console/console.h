// The door console: everything RBDOOR shows or asks goes through here.
//
// Output goes to the caller (the serial port) first and then to the local
// screen through a small ANSI interpreter, so colour and cursor sequences
// look the same on both sides.  Input comes from whichever side types first:
// the caller's modem or the local keyboard.  In local mode (Local()) no port
// is ever opened and every operation works on the local screen and keyboard
// only.
//
// Ownership: one Console per run (door/run.h).  It owns the settings record
// DoorComRec, the open line to the caller (a ConsoleLine: the serial port
// with the Hayes modem layer bound to it) from ComInit to CloseCom, the
// local ANSI interpreter state and the sysop's teletype.  The local screen
// is the platform's (plat::TheScreen()); the console only writes to it.
//
// Nothing goes to the caller's line without carrier: the modem is then in
// command state and would take the door's text for commands.  Waits
// (SendChar on a full transmit buffer, the input loops) poll through
// plat::Idle and end when carrier drops, so a caller who hangs up never
// leaves the door waiting.  An optional inactivity limit (SetInactivityLimit;
// off unless set) ends a run whose caller stopped typing: input waits longer
// than the limit call the installed inactivity handler, which never returns.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "door/console/ansi.h"
#include "serial/comstatus.h"

namespace door {

struct CallerInfo;

// Settings of the caller's port.  Filled by ComInit; the defaults are those
// of a PC's COM1 with 256-byte buffers.
struct DoorComRec {
  uint16_t baud = 0;        // line speed, from CallerInfo BAUDRATE
  uint16_t inSize = 256;    // receive buffer size
  uint16_t outSize = 256;   // transmit buffer size
  uint16_t base = 0x3F8;    // UART base address
  uint8_t fifoLevel = 0;    // 16550A receive trigger level
  uint8_t comPort = 1;      // 1 = COM1 .. 4 = COM4, from CallerInfo COMPORT
  uint8_t irq = 4;          // IRQ line
  bool hwFlow = false;      // CTS/RTS flow control, from the configuration's CTS
};

// The caller's side of the console as the console drives it.  The real one
// (MakePortLine) is the serial port with its Hayes modem; tests may install
// another with Console::SetLine.  All calls are non-blocking except DrainOut
// and the modem operations, which wait through the platform clock.
class ConsoleLine {
 public:
  virtual ~ConsoleLine() = default;
  virtual bool PutChar(uint8_t b) = 0;  // false: the transmit buffer was full
  virtual bool TransReady() = 0;        // the transmit buffer has room
  virtual bool CharReady() = 0;         // a received byte is buffered
  virtual uint8_t GetChar() = 0;        // the next received byte
  virtual bool Carrier() = 0;           // DCD
  virtual bool RingSeen() = 0;          // a ring ended since last asked
  virtual void SetModemLines(bool dtr, bool rts) = 0;
  virtual void DrainOut(uint32_t ticks) = 0;  // wait for the transmit buffer to empty
  virtual void FlushIn() = 0;
  // To the modem, its answer read: the status it stands for.
  virtual serial::ComStatus ExecCommand(std::string_view line) = 0;
  virtual std::string LastResponse() = 0;  // the modem's last verbal answer
  virtual int32_t LastCode() = 0;          // its last numeric result code; -1 none
  virtual serial::ComStatus Answer() = 0;  // the modem answers a ringing call
  virtual void SetTimeouts(int16_t shortTicks, int16_t longTicks) = 0;
  // Drains (up to 180 ticks), turns a 16550A FIFO off, releases the modem
  // and closes the port; DTR stays raised so the BBS keeps the caller.
  virtual void Close() = 0;
};

// A line opened for the console: the line, or nullptr with the status that
// says why the port did not open.
struct PortLineOpen {
  std::unique_ptr<ConsoleLine> line;
  serial::ComStatus status;
};

// Opens the serial port of these settings (port index comPort - 1) with the
// Hayes layer on it.
PortLineOpen MakePortLine(const DoorComRec& settings);

// Why the port of these settings has no line after OpenCom: what is behind
// it and the host's reason ("tty:/dev/ttyS1: No such file or directory"),
// or, when the line opened but no UART answers at the base address (a
// WCBASEID that names another card), that base.
std::string PortOpenProblem(const DoorComRec& settings);

// What OpenCom opens in place of MakePortLine (tests that script the
// caller's side).
using PortLineFactory = std::function<PortLineOpen(const DoorComRec&)>;

class Console {
 public:
  Console() = default;
  ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // True in a local test run: set once by the main flow before ComInit and
  // never changed afterwards.  While set the console never touches a port.
  bool Local() const { return local_; }
  void SetLocal(bool local) { local_ = local; }

  // Start and end.  ComInit takes the port, its speed and IRQ and base from
  // the caller record, the environment's WCIRQID and WCBASEID and the
  // configuration's CTS (settings.h), then opens the port; nothing in local
  // mode.  Both return the open's status (ok in local mode).
  serial::ComStatus ComInit(const CallerInfo& ci, bool cts);
  serial::ComStatus OpenCom();  // opens the port of ComSettings(); skipped in local mode
  void CloseCom();  // closes it; nothing in local mode
  // The settings as ComInit last filled them.
  const DoorComRec& ComSettings() const { return settings_; }
  // The line to the caller; nullptr in local mode or when the open failed.
  ConsoleLine* Line() const;
  // Installs the line the console talks through (tests; OpenCom installs
  // the real one).  nullptr removes it.  Returns the previous line.
  std::unique_ptr<ConsoleLine> SetLine(std::unique_ptr<ConsoleLine> line);
  // Replaces MakePortLine for OpenCom; nullptr restores the serial port.
  void SetPortLineFactory(PortLineFactory factory) { portFactory_ = std::move(factory); }

  // Output.  In local mode only the local part happens.
  void SendChar(char c);                  // caller first, then the local screen
  void SendStr(std::string_view s);
  void SendLine(std::string_view s);      // s, then LF, then CR
  void SendAnsi(std::string_view s);      // colour sequences
  void SendRemote(std::string_view s);    // the caller only; nothing in local mode
  // A secret (the caller's password): the caller gets s, the local screen an
  // asterisk for each of its characters.
  void SendSecret(std::string_view s);
  void LocalStr(std::string_view s);      // the local screen only (ANSI interpreted)
  void LocalLine(std::string_view s);     // LocalStr of s, then LF CR
  void ClearScreen();                     // ESC "[2J" ESC "[H"
  void CursorLeft(int n);                 // ESC "[" n "D"
  void SendFile(std::string_view name);   // every byte of the file with SendChar
  void Beep();

  // The sysop's screen line: messages to the sysop on the local screen only
  // (never to the caller), such as the start-up failures, the progress of
  // the duplicate check and of the BBS-file work.  Written at the screen's
  // cursor as a teletype writes, in light grey.
  void SysopStr(std::string_view s);
  void SysopLine(std::string_view s);  // s, then the line ends (LF CR)

  // Input.
  bool InputReady();                       // a local key or a byte from the caller waits
  char InputChar();                        // 0 when neither side has anything
  std::string InputLine();                 // a line, ended by CR or by carrier loss
  // InputLine with the local echo masked: the caller sees what is typed, the
  // local screen an asterisk for each character.
  std::string InputSecret();
  std::string InputMask(std::string_view mask);  // a field typed against a picture mask
  void FlushInput();
  // Waits until InputReady or carrier drops (under the inactivity limit);
  // returns InputReady().
  bool WaitInput();
  // Waits for the next character from either side (as InputChar takes it);
  // 0 when carrier dropped first.
  char WaitChar();

  // Line and modem (each does nothing, or answers as noted, in local mode).
  bool Online();       // carrier; true in local mode
  bool Carrier();      // carrier; false in local mode
  bool RingSeen();     // a ring ended since last asked; false in local mode
  void HangUp();       // DTR and RTS off for one second
  void DrainOut(uint32_t ticks);
  // The modem's status of the command or the answer; without a line nothing
  // answers (kComTimeout).
  serial::ComStatus ExecCommand(std::string_view line);
  std::string LastResponse();
  int32_t LastCode();
  serial::ComStatus Answer();
  void SetTimeouts(int16_t shortTicks, int16_t longTicks);

  // Inactivity limit for the input waits, in seconds; 0 (the default) =
  // none.  When an input wait has seen nothing from either side for that
  // long the handler runs; it is expected to end the run and never return.
  // The main flow sets the limit from the environment variable
  // RB_INACTIVITY_SECONDS.
  void SetInactivityLimit(uint32_t seconds);
  void SetInactivityHandler(std::function<void()> handler) { onInactive_ = std::move(handler); }

 private:
  class InputWait;  // one input wait under the inactivity limit (input.cc)

  ConsoleLine* RemoteLine() const { return local_ ? nullptr : line_.get(); }
  void LocalOut(uint8_t ch);  // one byte to the local screen through the interpreter
  void PutRemote(ConsoleLine& line, uint8_t b);
  bool RemoteWaiting();
  char RemoteChar();
  bool BlockOnKeyboard() const;
  std::string TakeBoth();
  std::string NextKeys(InputWait& wait);
  std::string ReadLine(void (Console::*echo)(std::string_view));

  bool local_ = false;
  DoorComRec settings_;
  std::unique_ptr<ConsoleLine> line_;  // set between OpenCom and CloseCom, normal mode only
  LocalAnsi ansi_;                     // the local screen as the caller's terminal shows it
  LocalAnsi sysop_;                    // the sysop's teletype (SysopStr)
  uint32_t inactivityTicks_ = 0;       // 0 = no limit
  std::function<void()> onInactive_;
  PortLineFactory portFactory_;        // tests; empty = MakePortLine
};

// A single-line frame with a shadow on the local screen only.  Columns and
// rows count from 1 (column 1 row 1 is the top left corner of the screen).
void DrawFrame(int left, int top, int right, int bottom, std::string_view title,
               uint8_t attr);

}  // namespace door
