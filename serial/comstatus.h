// The serial layer's status: every port and modem operation that can fail
// returns it, 0 on success, else the code of what failed or, for the
// modem's answers, of what the modem said.  Codes of 10000 and above are
// also passed to the port's error procedure as they arise.
#pragma once
#include <cstdint>

namespace serial {

inline constexpr uint16_t kComOk = 0;
inline constexpr uint16_t kComNoMemory = 8;
inline constexpr uint16_t kComBadBufferSize = 8901;
inline constexpr uint16_t kComNoUart = 8906;
inline constexpr uint16_t kComNoSlot = 2900;
inline constexpr uint16_t kComBadBaud = 18903;
inline constexpr uint16_t kComBadFlowLevels = 18901;
inline constexpr uint16_t kComBadArgument = 18904;
inline constexpr uint16_t kComOverrun = 12901;
inline constexpr uint16_t kComParity = 12902;
inline constexpr uint16_t kComFraming = 12903;
inline constexpr uint16_t kComBufferFull = 12921;
inline constexpr uint16_t kComNoChar = 12922;
inline constexpr uint16_t kComTimeout = 12923;
inline constexpr uint16_t kComAborted = 12926;
inline constexpr uint16_t kComUnknownCommand = 12931;
inline constexpr uint16_t kComConnect = 9941;
inline constexpr uint16_t kComRing = 9942;
inline constexpr uint16_t kComNoCarrier = 19943;
inline constexpr uint16_t kComNoDialTone = 19944;
inline constexpr uint16_t kComBusy = 19945;
inline constexpr uint16_t kComNoAnswer = 19947;
inline constexpr uint16_t kComError = 19950;
inline constexpr uint16_t kComUnknownResponse = 9940;
inline constexpr uint16_t kComUnreadableResponse = 19940;

// Codes from here up go through the error procedure.
inline constexpr uint16_t kComFirstReported = 10000;

// One operation's status.  Made from a code (implicitly, so a code compares
// with it and is returned as it); the code inside is code().
class [[nodiscard]] ComStatus {
 public:
  constexpr ComStatus() = default;
  constexpr ComStatus(uint16_t code) : code_(code) {}
  constexpr uint16_t code() const { return code_; }
  constexpr bool ok() const { return code_ == kComOk; }
  friend constexpr bool operator==(ComStatus a, ComStatus b) { return a.code_ == b.code_; }

 private:
  uint16_t code_ = kComOk;
};

}  // namespace serial
