// The door console: everything RBDOOR shows or asks goes through here.
//
// Output goes to the caller (the serial port) first and then to the local
// screen through a small ANSI interpreter, so colour and cursor sequences
// look the same on both sides.  Input comes from whichever side types first:
// the caller's modem or the local keyboard.  In local mode (LocalMode) no
// port is ever opened and every operation works on the local screen and
// keyboard only.
//
// Ownership: the console is one process-wide instance.  It owns the settings
// record DoorComRec, the open line to the caller (a ConsoleLine: the serial
// port with the Hayes modem layer bound to it) from ComInit to CloseCom, and
// the local ANSI interpreter state.  The local screen is the platform's
// (plat::TheScreen()); the console only writes to it.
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

namespace door {

// True in a local test run: set once by the main flow before ComInit and
// never changed afterwards.  While set the console never touches a port.
extern bool LocalMode;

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

// The console's settings as ComInit last filled them.
const DoorComRec& ComSettings();

// The caller's side of the console as the console drives it.  The real one
// (MakePortLine) is the serial port with its Hayes modem; tests may install
// another with SetConsoleLine.  All calls are non-blocking except DrainOut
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
  virtual void ExecCommand(std::string_view line) = 0;  // to the modem, its answer read
  virtual std::string LastResponse() = 0;  // the modem's last verbal answer
  virtual int32_t LastCode() = 0;          // its last numeric result code; -1 none
  virtual void Answer() = 0;               // the modem answers a ringing call
  virtual void SetTimeouts(int16_t shortTicks, int16_t longTicks) = 0;
  // Drains (up to 180 ticks), turns a 16550A FIFO off, releases the modem
  // and closes the port; DTR stays raised so the BBS keeps the caller.
  virtual void Close() = 0;
};

// Opens the serial port of these settings (port index comPort - 1) with the
// Hayes layer on it; nullptr when the open failed (COMSTATUS tells why).
std::unique_ptr<ConsoleLine> MakePortLine(const DoorComRec& settings);

// Why the port of these settings has no line after OpenCom: what is behind
// it and the host's reason ("tty:/dev/ttyS1: No such file or directory"),
// or, when the line opened but no UART answers at the base address (a
// WCBASEID that names another card), that base.
std::string PortOpenProblem(const DoorComRec& settings);

// Replaces MakePortLine for OpenCom (tests that script the caller's side);
// nullptr restores the serial port.
using PortLineFactory = std::function<std::unique_ptr<ConsoleLine>(const DoorComRec&)>;
void SetPortLineFactory(PortLineFactory factory);

// Installs the line the console talks through (tests; ComInit installs the
// real one).  nullptr removes it.  Returns the previous line.
std::unique_ptr<ConsoleLine> SetConsoleLine(std::unique_ptr<ConsoleLine> line);
ConsoleLine* TheConsoleLine();  // nullptr in local mode or when the open failed

// Start and end.
void ComInit();   // from CallerInfo, the configuration, WCIRQID and WCBASEID
void OpenCom();   // opens the port of ComSettings(); skipped in local mode
void CloseCom();  // closes it; nothing in local mode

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
// A single-line frame with a shadow on the local screen only.  Columns and
// rows count from 1 (column 1 row 1 is the top left corner of the screen).
void DrawFrame(int left, int top, int right, int bottom, std::string_view title,
               uint8_t attr);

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
bool Carrier();    // carrier; false in local mode
bool RingSeen();      // a ring ended since last asked; false in local mode
void HangUp();       // DTR and RTS off for one second
void DrainOut(uint32_t ticks);
void ExecCommand(std::string_view line);
std::string LastResponse();
int32_t LastCode();
void Answer();
void SetTimeouts(int16_t shortTicks, int16_t longTicks);

// Inactivity limit for the input waits, in seconds; 0 (the default) = none.
// When an input wait has seen nothing from either side for that long the
// handler runs; it is expected to end the run and never return.  The main
// flow sets the limit from the environment variable RB_INACTIVITY_SECONDS.
void SetInactivityLimit(uint32_t seconds);
void SetInactivityHandler(std::function<void()> handler);

// Resets the console to its start state (no line, local ANSI state cleared,
// LocalMode false, no inactivity limit); for tests running several door
// runs in one process.
void ResetConsole();

}  // namespace door
