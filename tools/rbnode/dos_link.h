// The hand-over of a call between a board in a DOS emulator and rbnode.
//
// The board runs RBDOOR.COM (dos/rbdoor.asm) in the door's place.  It and
// rbnode talk over the board's own serial line: the emulator's soft modem,
// whose other end is rbnode (tools/rbnode/node_bridge.h).  This header is
// the one description of what passes between them; the DOS side follows it
// byte for byte.
//
//   1. RBDOOR.COM writes the request file RBDOOR.REQ in its current
//      directory, the node directory, as five lines ended by CR LF:
//
//        RBDOOR 1                 the file's format
//        <request id>             8 hexadecimal digits, upper case
//        <answer id>              8 more, never sent on the line
//        <command line>           the door's, as the board gave it
//        <directory>              the DOS current directory, e.g. C:\NODE1
//
//      and then sends the request on the line:
//
//        01 "RBDOOR" 02 <request id> 0D                      (17 bytes)
//
//      With no call on the line (carrier down: the sysop's own run, /L)
//      there is nobody to send it to yet: rbnode finds the request file
//      itself (it looks every half second while the line is idle) and calls
//      the board's soft modem; RBDOOR.COM answers the RING with ATA and
//      sends the request once carrier is up.
//
//   2. rbnode watches the board's bytes for a request.  When the request id
//      is the one in RBDOOR.REQ of its node directory, the request is the
//      node's own: rbnode removes the file, stops passing the caller's bytes
//      to the board, and answers
//
//        01 "RBDOOR" 06 <answer id> 0D                       (17 bytes)
//
//      Anything else that looks like a request (the file is missing or
//      names another id: a board showing a caller's message, a download)
//      goes on to the caller as the data it is.
//
//   3. What reached the board's port before the answer is the caller's:
//      typed while the hand-over began.  RBDOOR.COM gives it back, each
//      byte as 10 'C' <byte>, and ends with 10 'G'.  rbnode hands the door
//      these bytes first, then the caller's bytes it held since step 2.
//
//   4. The door runs with the call.  From rbnode: the door's local screen,
//      as code page 437 text with CR LF line ends, a byte 10h sent as 10 10.
//      From RBDOOR.COM: each key the sysop presses, as 10 'K' <key>.
//
//   5. The door has ended:
//
//        10 'E' <exit code> <'1' carrier up | '0' carrier down>
//
//      RBDOOR.COM stops reading the line and sends 10 'Z' as its last bytes.
//      On 'Z' (or when none comes within five seconds) rbnode gives the
//      board its line back: with carrier up it passes the caller's bytes to
//      the board again, held ones first; with carrier down it hangs up the
//      board's side (the board sees NO CARRIER), and RBDOOR.COM, which
//      waits for that, ends once carrier has dropped.  The board then finds
//      the line as a DOS door would have left it.
//
// Exit codes of RBDOOR.COM: the door's own; 250 rbnode did not answer the
// request within five seconds; 251 the door could not be started (rbnode
// sends why as screen text before the end); 252 the door ended abnormally
// (killed by a signal), or carrier dropped before the end came (rbnode
// went away); 253 the DOS side could not begin (no serial port at the
// address, the request file cannot be written).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rbnode {

inline constexpr uint8_t kFrameStart = 0x01;   // SOH
inline constexpr uint8_t kRequestMark = 0x02;  // STX: a request
inline constexpr uint8_t kAnswerMark = 0x06;   // ACK: rbnode's answer
inline constexpr uint8_t kFrameEnd = 0x0D;     // CR
inline constexpr uint8_t kDle = 0x10;          // introduces a command in steps 3 to 5
inline constexpr char kFrameName[] = "RBDOOR";
inline constexpr std::size_t kIdDigits = 8;
inline constexpr std::size_t kFrameSize = 1 + 6 + 1 + kIdDigits + 1;
inline constexpr char kRequestFile[] = "RBDOOR.REQ";
inline constexpr char kRequestFormat[] = "RBDOOR 1";

// The commands after DLE.
inline constexpr uint8_t kCmdTypeAhead = 'C', kCmdGo = 'G', kCmdKey = 'K', kCmdBye = 'Z',
                         kCmdEnd = 'E';

// The exit codes rbnode and RBDOOR.COM give beside the door's own.
inline constexpr uint8_t kExitNoAnswer = 250, kExitNotStarted = 251, kExitAbnormal = 252,
                         kExitDosSide = 253;

// RBDOOR.REQ, read.
struct DoorRequest {
  std::string requestId;
  std::string answerId;
  std::vector<std::string> args;  // the command line, split at blanks
  std::string dosDirectory;
};
// The request in the file's bytes; nullopt when they are not one.
std::optional<DoorRequest> ParseRequestFile(std::string_view bytes);

// The frames rbnode sends.
std::string AnswerFrame(std::string_view answerId);
std::string EndFrame(uint8_t exitCode, bool carrier);
// Screen text for the DOS side: DLE doubled.
std::string ScreenBytes(std::string_view cp437);

// Finds requests in the board's bytes (step 2).  Bytes that cannot be part
// of a request are passed on at once; the start of a possible request is
// held until it completes, fails, or TakeHeld() releases it.
class RequestScanner {
 public:
  // Takes bytes from p until a request is complete or all n are taken;
  // appends the bytes to pass on to *pass and returns how many of p it
  // took.  After a complete request, Found() holds its id and Frame() its
  // bytes (which go on as data when the request is not the node's own).
  std::size_t Feed(const uint8_t* p, std::size_t n, std::string* pass);
  std::optional<std::string> Found() const { return found_; }
  // The bytes of the request last found, and forgets it.
  std::string TakeFrame();
  // The start of a request held back, released (a pause in the data).
  std::string TakeHeld();
  bool Holding() const { return !held_.empty(); }

 private:
  bool Fits(uint8_t b) const;  // b continues the frame held so far

  std::string held_;
  std::optional<std::string> found_;
};

// What RBDOOR.COM sends in steps 3 to 5, decoded.
class DosSideDecoder {
 public:
  struct Events {
    virtual ~Events() = default;
    virtual void TypeAhead(uint8_t b) = 0;
    virtual void Go() = 0;
    virtual void Key(uint8_t k) = 0;
    virtual void Bye() = 0;
  };
  // Bytes outside a command are not the protocol's and are dropped.
  void Feed(const uint8_t* p, std::size_t n, Events& events);

 private:
  enum class State : uint8_t { kText, kAfterDle, kArgument };
  State state_ = State::kText;
  uint8_t command_ = 0;
};

// The door's screen transcript (UTF-8 lines) as the DOS side shows it:
// code page 437, CR LF line ends; a clear of the screen becomes an empty
// line; a character code page 437 lacks becomes '?'.  A character split
// across two pieces is put together.
class ScreenToDos {
 public:
  std::string Convert(std::string_view utf8);

 private:
  std::string partial_;  // the start of a character cut off by the last piece
};

}  // namespace rbnode
