// The modem emulator's telephone line, carried over TCP.
//
// The line listens on a local address: a connection there is an incoming
// call (the modem rings).  Dialling connects to the host:port the phone
// book gives for the number.  Once a call is up its bytes are the data of
// the connection, without any framing, or telnet (SetTelnet): options
// negotiated, commands removed, FFh escaped (platform/line/telnet_call.h).
// Everything is non-blocking; Fd() is an epoll descriptor that becomes
// readable when the listener or the call has something, so the owner can
// wait on one descriptor.
//
// Call set-up, between two such lines:
//   - A connection to a line that has a call, a caller ringing or a dial of
//     its own in progress is closed at once: the dialling side hears that
//     as busy.
//   - Otherwise the connection rings until the owner answers or the caller
//     gives up (closes).  Answering sends the answer signal before anything
//     else: in a plain call a NUL (00h), which the dialling line removes and
//     a terminal on a direct connection ignores; in a telnet call IAC NOP
//     (FFh F1h), a command that does nothing.
//   - The dialling line rings out while connected and unanswered: the call
//     is up when the far end's first bytes arrive (the answer signal, or
//     whatever a far end that is no modem says first).  A far end that
//     closes first was busy; one that refuses the connection is not there.
//     A dial with answerAwaited false (an address dialled directly, a
//     service rather than a modem) is up as soon as it connects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/byte_queue.h"
#include "platform/line/fd_owner.h"
#include "platform/line/telnet_call.h"

namespace plat::line {

class PhoneLine {
 public:
  PhoneLine();
  ~PhoneLine();
  PhoneLine(const PhoneLine&) = delete;
  PhoneLine& operator=(const PhoneLine&) = delete;

  bool Listen(const std::string& address, std::string* error);
  uint16_t ListenPort() const;  // 0 when not listening
  void SetTelnet(bool on) { telnet_ = on; }

  int Fd() const { return epoll_.get(); }
  // Accepts callers, completes a dial, moves call data; call often.
  void Poll();

  // An incoming call rings while a caller waits; busy lines refuse others.
  bool Ringing() const { return ringing_.IsOpen(); }
  bool Answer();         // the ringing caller becomes the call
  void RejectRinging();  // drop the waiting caller

  // Dialling: Dial() starts (false with *error set when the far end cannot
  // be reached at all), Progress() follows it.
  enum class DialProgress : uint8_t {
    kNone,        // no dial since the last hang-up
    kConnecting,  // the connection is being made
    kRinging,     // connected, the far end has not answered
    kAnswered,    // the call is up
    kRefused,     // nobody at that address
    kBusy,        // the far end closed before answering
  };
  bool Dial(const std::string& address, bool answerAwaited, std::string* error);
  DialProgress Progress() const { return progress_; }

  bool InCall() const { return call_.IsOpen() && up_; }
  // The far end of the ringing call, or else of the call: HOST:PORT.
  std::string FarAddress() const;
  bool FarEndGone() const { return gone_; }
  void HangUp();

  // Call data.
  size_t Read(uint8_t* buf, size_t max) { return in_.Pop(buf, max); }
  size_t Write(const uint8_t* buf, size_t n);
  size_t WriteRoom() const { return out_.room(); }
  bool OutputEmpty() const { return out_.empty(); }

 private:
  void Watch(int fd, bool readable);
  void Unwatch(int fd);
  void ReadCall();
  void WriteCall();
  void WatchCall();
  void CheckRinging();
  void CallStarted(bool answering);
  void CallUp();
  size_t TakeAnswerSignal(const uint8_t* p, size_t n);

  FdOwner epoll_;
  FdOwner listen_;
  FdOwner ringing_;
  FdOwner call_;
  bool dialing_ = false;  // the connection of a dial is being made
  bool up_ = false;       // the call carries data (answered, either way)
  bool answerAwaited_ = false;
  DialProgress progress_ = DialProgress::kNone;
  bool signalAwaited_ = false;  // a plain dialled call's first byte may be the answer
  bool gone_ = false;
  bool callWatched_ = false;
  uint32_t callEvents_ = 0;  // what the call is watched for while callWatched_
  ByteQueue in_;
  ByteQueue out_;
  bool telnet_ = false;
  TelnetCall telnetCall_;
};

}  // namespace plat::line
