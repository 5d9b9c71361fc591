// The server side of a network serial port (Telnet Com Port Control,
// RFC 2217), for one client at a time: rbmodem serves its modem's terminal
// side through it.  A second client while one is connected is turned away.
// Wire format: platform/line/telnet.h.
//
// A plain server (Kind::kPlain) is the same port without telnet, for a
// terminal program (through a pseudo-terminal bridged to TCP): raw bytes
// both ways, no modem lines told, none set; a client that connects raises
// DTR and RTS, as a program opening a serial port does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/byte_queue.h"
#include "platform/line/fd_owner.h"
#include "platform/line/telnet.h"

namespace plat::line {

class Rfc2217Server : private telnet::Events {
 public:
  // What the client asks of the port.
  class Port {
   public:
    virtual ~Port() = default;
    // Data from the client; never more than Room() said.
    virtual void FromClient(const uint8_t* p, size_t n) = 0;
    // How much data the port takes now.  While it is 0 the client is not
    // read, so TCP holds the client back instead of the data being lost.
    virtual size_t Room() const { return SIZE_MAX; }
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void SetBaud(uint32_t baud) = 0;
  };

  enum class Kind : uint8_t { kRfc2217, kPlain };

  explicit Rfc2217Server(Port* port, Kind kind = Kind::kRfc2217);
  ~Rfc2217Server() override;
  bool Listen(const std::string& address, std::string* error);
  uint16_t ListenPort() const;
  int Fd() const { return epoll_.get(); }

  // Accepts, reads and writes; call often.
  void Poll();
  bool Connected() const { return client_.IsOpen(); }
  // While set, new clients are turned away (another server of the same
  // port has one).
  void SetRefusing(bool on) { refusing_ = on; }

  // Room for data to the client, and sending it (telnet-escaped on an
  // RFC 2217 port, as it is on a plain one).
  size_t Room() const;
  void ToClient(const uint8_t* p, size_t n);
  // Sends NOTIFY-MODEMSTATE when the state (MSR layout) differs from the
  // last one sent, or always after a client connected; nothing on a plain
  // port.
  void ModemState(uint8_t msr);

 private:
  void Accept();
  void ReadClient();
  void WatchClient(bool readable);
  void Drop();
  void Flush();
  void Send(const std::string& s);
  void Data(const uint8_t* p, size_t n) override;
  void Negotiate(uint8_t verb, uint8_t option) override;
  void Subnegotiation(const std::vector<uint8_t>& body) override;

  Port* port_;
  Kind kind_;
  bool refusing_ = false;
  FdOwner epoll_;
  FdOwner listen_;
  FdOwner client_;
  bool clientWatched_ = false;  // the client's socket is in the epoll set for reading
  telnet::Decoder decoder_;
  std::string out_;
  bool fresh_ = false;     // a new client has not had the modem state yet
  uint8_t lastMsr_ = 0;
  uint8_t msrMask_ = 0xFF;
  uint32_t baud_ = 2400;
  bool will_[256] = {};
  bool do_[256] = {};
};

}  // namespace plat::line
