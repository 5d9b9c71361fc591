// A telephone call that speaks telnet (RFC 854), so a caller can dial in
// with a telnet client and the modem can dial a telnet board.
//
// Minimal options only: the answering side offers to echo and to suppress
// go-ahead, and both sides offer binary transmission (RFC 856) so 8-bit
// data and CR pass unchanged.  Any other option either side asks for is
// refused.  Commands and subnegotiations from the far end are removed from
// the data; a CR NUL from a far end that does not send binary becomes CR;
// data byte FFh is sent as IAC IAC.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/byte_queue.h"
#include "platform/line/telnet.h"

namespace plat::line {

class TelnetCall final : private telnet::Events {
 public:
  // A new call: forgets the last one's options and returns the opening
  // negotiation to send.
  std::string Start(bool answering);

  // Decodes bytes from the far end: data into *data, replies into *replies.
  void FromFarEnd(const uint8_t* p, size_t n, ByteQueue* data, std::string* replies);
  // How many of p[0..n) fit into room bytes of wire once escaped, and the
  // escaped form of those in *wire.
  static size_t ToFarEnd(const uint8_t* p, size_t n, size_t room, std::string* wire);

 private:
  void Data(const uint8_t* p, size_t n) override;
  void Negotiate(uint8_t verb, uint8_t option) override;
  void Subnegotiation(const std::vector<uint8_t>&) override {}
  bool WeMay(uint8_t option) const;    // options this side will enable
  bool TheyMay(uint8_t option) const;  // options the far end may enable
  void Reply(uint8_t verb, uint8_t option);

  telnet::Decoder decoder_;
  bool answering_ = false;
  std::bitset<256> ours_, theirs_;            // options in force
  std::bitset<256> askedOurs_, askedTheirs_;  // requests not answered yet
  bool afterCr_ = false;
  ByteQueue* data_ = nullptr;
  std::string* replies_ = nullptr;
};

}  // namespace plat::line
