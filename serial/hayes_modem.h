// The Hayes modem layer: one HayesModem bound to an open UartPort sends AT
// commands and reads and classifies the modem's verbal or numeric result
// codes, returning each as the operation's status.
//
// Ownership: ModemInit allocates the record and hands it to a ModemOwner,
// which frees it (ModemDone) when it goes; the record never owns the port,
// which must stay open for as long as the record is used.
//
// The three tables are kept in their byte layouts:
//   command table   entries: length, flags, letters..., code; the length
//                   counts flags, letters and code; length 0 ends it.
//                   Flags: 1 prefix in front, 2 command end appended,
//                   4 long time-out.
//   response table  entries: length, text..., response id; the length counts
//                   text and id; length 0 ends it.
//   code table      four-byte entries: result code, speed word (high byte
//                   first), response id; the first entry has code 0, a later
//                   entry with code 0 ends it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serial/uartport.h"

namespace serial {

inline constexpr size_t kCommandTableSize = 110;
inline constexpr size_t kResponseTableSize = 120;
inline constexpr size_t kCodeTableSize = 60;

// Command codes of the command table.
inline constexpr uint8_t kCmdAnswer = 1, kCmdRepeat = 2, kCmdCarrier = 3,
                         kCmdDial = 4, kCmdEcho = 5, kCmdFactory = 6,
                         kCmdHook = 7, kCmdSpeaker = 8, kCmdOnline = 9,
                         kCmdQuiet = 10, kCmdRegister = 11, kCmdRegister2 = 12,
                         kCmdPulse = 13, kCmdVerbal = 14, kCmdExtended = 15,
                         kCmdReset = 16, kCmdTone = 17, kCmdLoudness = 18,
                         kCmdDcd = 19, kCmdDtr = 20, kCmdEscape = 21;

// Response ids.
inline constexpr uint8_t kRespOk = 0, kRespConnect = 1, kRespRing = 2,
                         kRespNoCarrier = 3, kRespError = 4, kRespNoDialTone = 6,
                         kRespBusy = 7, kRespNoAnswer = 8, kRespVoice = 9,
                         kRespUnknown = 99;

inline constexpr uint8_t kCmdFlagPrefix = 1, kCmdFlagEnd = 2, kCmdFlagLong = 4;

struct HayesModem {
  UartPort* port;
  std::string command;      // at most 255 bytes
  uint8_t verbal;
  uint8_t waitResponse;
  uint8_t lineEnd1, lineEnd2;
  uint8_t speedEnd;
  uint16_t shortTimeout;    // ticks
  uint16_t longTimeout;     // ticks
  uint16_t commandDelay;    // ticks
  std::string prefix;       // at most 10 bytes
  uint8_t commandEnd;
  uint16_t commandFlags;
  std::string lastResponse;  // at most 255 bytes
  int16_t lastCode;
  std::string reliableMark;
  uint8_t reliable;
  std::array<uint8_t, kCommandTableSize> commandTable;
  uint16_t commandTableSize;
  std::array<uint8_t, kResponseTableSize> responseTable;
  uint16_t responseTableSize;
  std::array<uint8_t, kCodeTableSize> codeTable;
  uint16_t codeTableSize;
  uint32_t connectSpeed;
};

void ModemDone(HayesModem* m);
struct ModemFreer {
  void operator()(HayesModem* m) const { ModemDone(m); }
};
using ModemOwner = std::unique_ptr<HayesModem, ModemFreer>;

ModemOwner ModemInit(UartPort* port);

// The commands and the answer: each returns the status of the response it
// read (with waitResponse set), else of the sending.
// parameter >= 0 is appended in decimal; -1: none.
ComStatus SendCommand(HayesModem* m, uint8_t code, int32_t parameter = -1);
ComStatus ExecCommand(HayesModem* m, std::string_view text);
// Reads and classifies one response, waiting up to timeoutTicks in all.
ComStatus GetResponse(HayesModem* m, uint16_t timeoutTicks);
ComStatus Answer(HayesModem* m);
void SetTimeouts(HayesModem* m, int16_t shortTicks, int16_t longTicks);
void SetWaitResponse(HayesModem* m, bool wait);

std::string LastResponse(const HayesModem* m);
int16_t LastCode(const HayesModem* m);
uint32_t ConnectSpeed(const HayesModem* m);
// The response id the last response classified as, from the tables: the
// numeric code's entry, or the verbal text's match; kRespUnknown when it fit
// no entry (an information line such as ATI's, a code not in the table) or
// nothing was read.  Tells VOICE (id 9, status 9940) from other 9940s.
uint8_t LastResponseId(const HayesModem* m);

// The status a response id stands for.
ComStatus ResponseStatus(uint8_t id);

}  // namespace serial
