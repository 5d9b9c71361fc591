// The modem emulator's telephone line, carried over TCP.
//
// The line listens on a local address: a connection there is an incoming
// call (the modem rings).  Dialling connects to the host:port the phone
// book gives for the number.  Once a call is up its bytes are the data of
// the connection, without any framing, or telnet (SetTelnet): options
// negotiated, commands removed, FFh escaped (platform/line/telnet_call.h).  Everything is non-blocking; Fd() is
// an epoll descriptor that becomes readable when the listener or the call
// has something, so the owner can wait on one descriptor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/byte_queue.h"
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

  int Fd() const { return epoll_; }
  // Accepts callers, completes a dial, moves call data; call often.
  void Poll();

  // An incoming call rings while a caller waits; busy lines refuse others.
  bool Ringing() const { return ringing_ >= 0; }
  bool Answer();         // the ringing caller becomes the call
  void RejectRinging();  // drop the waiting caller

  // Dialling: Dial() starts, DialResult() says 1 up, 0 pending, -1 failed.
  bool Dial(const std::string& address, std::string* error);
  int DialResult() const;

  bool InCall() const { return call_ >= 0 && !dialing_; }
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

  int epoll_ = -1;
  int listen_ = -1;
  int ringing_ = -1;
  int call_ = -1;
  bool dialing_ = false;
  int dialResult_ = 0;
  bool gone_ = false;
  bool callWatched_ = false;
  uint32_t callEvents_ = 0;  // what the call is watched for while callWatched_
  ByteQueue in_;
  ByteQueue out_;
  bool telnet_ = false;
  TelnetCall telnetCall_;
};

}  // namespace plat::line
