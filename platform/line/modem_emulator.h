// A Hayes-compatible modem, emulated, with a TCP telephone line.
//
// Terminal side (the DTE, normally an emulated UART or a network client):
// bytes in and out, DTR and RTS in, CTS, DSR, RI and DCD out.  RTS/CTS flow
// is always on: nothing reaches the terminal while RTS is low, and CTS falls
// while the line to the far end is backed up.
//
// Telephone side (platform/line/phone_line.h): a TCP listener for incoming
// calls and a phone book for dialling.  The phone book is a text file read
// at each dial, one entry a line: the number, blanks, HOST:PORT; blank
// lines and lines starting with # are ignored; numbers match on their
// digits alone.  With the direct option, a dial string that the phone book
// does not know and that is itself HOST:PORT ("ATDT bbs.example.org:23")
// connects there directly, as the virtual modems of hobbyist boards do.  It
// is off unless asked for: the door dials numbers that come from the
// caller's own user record, and a caller must not be able to make this
// machine connect wherever he likes.  With the telnet option the
// calls speak telnet (platform/line/telnet_call.h).
//
// Commands (one line after "AT", letters in either case): A answer, D dial
// (the rest of the line), E echo, H hook, I information, O back on line, Q
// quiet, S registers (Sn=v, Sn? for every n 0-255; those without a meaning
// here are stored and read back), V verbal, X result set, Z reset, &C DCD
// mode, &D DTR mode, &F factory settings.  Taken and ignored, as a modem
// lacking the feature does: M L B P T W N Y, &A &B &H &K &M &N &Q &R &S &T
// &V &W &Y, %C %E, \N, and the extended +IFC and +MS (with =values, ? or
// =?).  A/ repeats the last line.  Results: OK 0, CONNECT 1, RING 2, NO
// CARRIER 3, ERROR 4, CONNECT 1200 5, NO DIAL TONE 6, BUSY 7, NO ANSWER 8,
// CONNECT 2400 10, CONNECT 4800 11, CONNECT 9600 12; verbal ones as CR LF
// text CR LF, numeric ones as digits CR.  RING is sent at the start of each
// ring (2 s of RI in every 6 s); S0 > 0 answers after that many rings.
// "+++" with a second of quiet on either side returns to command state with
// the call kept; ATO goes back on line with CONNECT and the speed.  With
// &D2 (the default) dropping DTR hangs up; the far end going away gives NO
// CARRIER.
//
// A dial rings the far modem and says CONNECT only once it answers (ATA or
// S0 there; the call set-up is platform/line/phone_line.h).  Dialling while
// a call is ringing in gives NO DIAL TONE; a number not in the phone book
// NO ANSWER; a far end that is not there (connection refused, no such
// host) NO CARRIER at once; a far modem that is busy BUSY; no answer within
// S7 seconds NO ANSWER (NO CARRIER when the far end was never reached).
// With X0-X2 each of these that the result set lacks is NO CARRIER.
//
// Each call event (ring, answer, dial, connect, hang-up) goes to the event
// log the owner sets, one line of text each.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/line/byte_queue.h"
#include "platform/line/line.h"
#include "platform/line/phone_line.h"

namespace plat::line {

struct ModemOptions {
  std::string listen;     // address for incoming calls; "" = none
  std::string phonebook;  // phone book file; "" = none
  uint32_t speed = 0;     // speed shown in CONNECT; 0 = the terminal's rate
  bool telnet = false;    // the calls speak telnet
  bool direct = false;    // a dial string HOST:PORT not in the phone book is dialled
};

// "listen=HOST:PORT,phonebook=FILE,speed=N,telnet,direct" (any order, each
// optional).  The speed is a decimal number from 1 to 4294967295.
bool ParseModemOptions(const std::string& text, ModemOptions* o, std::string* error);
bool ParseModemSpeed(const std::string& text, uint32_t* speed);
// Why the phone book file cannot be read ("" when it can).
std::string PhoneBookProblem(const std::string& file);

class ModemEmulator {
 public:
  using EventLog = std::function<void(const std::string&)>;

  explicit ModemEmulator(ModemOptions options);
  // Checks that the phone book can be read and opens the listener.
  bool Start(std::string* error);
  void SetEventLog(EventLog log) { log_ = std::move(log); }

  // Terminal side.  FromTerminal takes bytes while the call has room for
  // them and returns how many it took: on line, a byte the far end has no
  // room for yet stays with the terminal (its UART, the network client)
  // instead of being lost.  TerminalRoom() is what it would take now.
  size_t FromTerminal(const uint8_t* p, size_t n);
  size_t TerminalRoom() const;
  size_t ToTerminal(uint8_t* p, size_t max);
  void SetDtr(bool on);
  void SetRts(bool on) { rts_ = on; }
  void SetTerminalSpeed(uint32_t baud) { dteSpeed_ = baud; }
  ModemInputs Status() const;
  size_t Pending() const { return rts_ ? toTerm_.size() : 0; }

  int Fd() const { return phone_.Fd(); }
  void Poll();

  uint16_t ListenPort() const { return phone_.ListenPort(); }
  bool InCall() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }

 private:
  enum class State { kCommand, kDialing, kOnline, kOnlineCommand };
  enum Result : uint8_t {
    kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4,
    kNoDialTone = 6, kBusy = 7, kNoAnswer = 8
  };

  void Reset();
  void CommandByte(uint8_t b);
  void OnlineByte(uint8_t b);
  void RunLine(const std::string& line);
  bool RunCommand(const std::string& line, size_t* at);
  bool RunExtended(const std::string& line, size_t* at);
  bool Dial(const std::string& number);
  void Answered(const char* how);
  void Connected();
  void SendConnect();
  void EndCall(bool report, const char* why);
  void Log(const std::string& event) const;
  void SendResult(int code);
  void SendText(const std::string& text);  // a verbal line
  void ToTerm(const std::string& s);
  void PollRinging();
  void PollDialing();
  void PollOnline();
  uint32_t Elapsed(uint32_t since) const;  // ticks, across midnight

  ModemOptions options_;
  PhoneLine phone_;
  State state_ = State::kCommand;
  ByteQueue toTerm_;
  std::string line_;
  std::string lastLine_;
  bool inLine_ = false;
  bool lineDone_ = false;  // a command of the line gave its own result
  bool echo_ = true, verbal_ = true, quiet_ = false;
  int resultSet_ = 4;
  int dcdMode_ = 1, dtrMode_ = 2;
  std::array<uint8_t, 256> s_{};
  bool dtr_ = true, rts_ = true;
  EventLog log_;
  uint32_t dteSpeed_ = 2400;
  // ringing
  bool ringOn_ = false;
  uint32_t ringStart_ = 0;
  bool ringActive_ = false;
  // dialling
  uint32_t dialStart_ = 0;
  bool farRinging_ = false;  // the dialled modem has been reached and rings
  // escape sequence
  uint32_t lastDataTick_ = 0;
  int plusCount_ = 0;
  uint32_t plusTick_ = 0;
};

}  // namespace plat::line
