// Telnet framing for the network serial port (RFC 854 with the Com Port
// Control Option of RFC 2217).
//
// On the wire, data bytes pass as they are except FFh (IAC), which is sent
// twice.  Commands start with IAC:
//   IAC WILL|WONT|DO|DONT <option>         option negotiation
//   IAC SB <option> <bytes...> IAC SE      subnegotiation (IAC doubled inside)
//   IAC <other>                            ignored here
// Com Port Control subnegotiations are IAC SB 2Ch <command> <value...> IAC
// SE; the client sends the commands below, the server answers and notifies
// with the command + 100.  Values: baud as 4 bytes, high byte first; data
// size 5-8; parity 1 none, 2 odd, 3 even, 4 mark, 5 space; stop size 1 one,
// 2 two; SET-CONTROL values below; modem state in the MSR layout (80h DCD,
// 40h RI, 20h DSR, 10h CTS, 08h delta DCD, 04h ring ended, 02h delta DSR,
// 01h delta CTS); line state 10h break.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::line::telnet {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                         kSb = 250, kSe = 240;
inline constexpr uint8_t kOptBinary = 0, kOptSga = 3, kOptComPort = 44;

inline constexpr uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3,
                         kSetStopSize = 4, kSetControl = 5, kNotifyLineState = 6,
                         kNotifyModemState = 7, kFlowSuspend = 8, kFlowResume = 9,
                         kSetLineStateMask = 10, kSetModemStateMask = 11, kPurge = 12;
inline constexpr uint8_t kServerReply = 100;

inline constexpr uint8_t kCtlNoFlow = 1, kCtlXonXoff = 2, kCtlHardwareFlow = 3,
                         kCtlBreakOn = 5, kCtlBreakOff = 6, kCtlDtrOn = 8,
                         kCtlDtrOff = 9, kCtlRtsOn = 11, kCtlRtsOff = 12;
inline constexpr uint8_t kLineBreak = 0x10;

// Receives what the decoder finds.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Data(const uint8_t* p, size_t n) = 0;
  virtual void Negotiate(uint8_t verb, uint8_t option) = 0;
  // The bytes between IAC SB and IAC SE, starting with the option.
  virtual void Subnegotiation(const std::vector<uint8_t>& body) = 0;
};

// A byte-at-a-time decoder that survives any input: an over-long
// subnegotiation is dropped, stray commands are ignored.
class Decoder {
 public:
  void Feed(const uint8_t* p, size_t n, Events& ev);

 private:
  enum class St { kInData, kAfterIac, kAfterVerb, kInSub, kInSubAfterIac };
  static constexpr size_t kMaxSub = 64;
  St st_ = St::kInData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool subTooLong_ = false;
};

// Appends data bytes with IAC doubled.
void AppendData(std::string* out, const uint8_t* p, size_t n);
std::string Negotiation(uint8_t verb, uint8_t option);
// IAC SB COM-PORT command value... IAC SE (IAC in command and value doubled).
std::string ComPort(uint8_t command, const std::vector<uint8_t>& value);

}  // namespace plat::line::telnet
