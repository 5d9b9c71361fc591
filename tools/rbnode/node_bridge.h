// rbnode's work: one BBS node whose board runs in a DOS emulator.
//
// The bridge holds the node's real line (a modem on a tty, a network
// serial port, rbmodem) and gives the board a modem of its own: the
// emulator's soft modem, reached over TCP.  A call on the real line is
// answered and then presented to the board as an incoming call on its soft
// modem (RING, CONNECT, carrier for as long as the connection lasts); the
// bytes pass both ways.  When the board runs RBDOOR.COM in the door's
// place, the call is handed to the door for the length of its run and then
// given back (tools/rbnode/dos_link.h says how); the board finds the line
// as the door left it: carrier up when the door kept the caller, down when
// it hung up.
//
//   Idle ── RING ──> Answering ── carrier ──> RingBoard ── board up ──> Call
//    │  (carrier up by itself: RingBoard)                               │  ^
//    │                                           the board's request    v  │ carrier up
//    └─ a request file, no call ──> LocalLink ── its request ──────> Door ─┘
//                                                                     │ carrier down
//                                                                     v
//                                                                    Idle
//
// The caller hanging up (carrier down) hangs up the board's side; the board
// hanging up (it drops DTR: the soft modem ends the connection) hangs up
// the real line.  Every byte from the caller goes to exactly one of the
// board and the door, in order; what the board and the door send reaches
// the caller in the order they sent it.  Nothing is read from one side
// while the other has not taken what came before (bounded buffers, the
// sides' own flow control holds them back).
//
// The bridge runs on the platform clock: Poll() after every wake-up.  Its
// neighbours are interfaces so that tests can play them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/line.h"
#include "platform/line/rfc2217_server.h"
#include "platform/process_child.h"
#include "tools/rbnode/dos_link.h"

namespace rbnode {

// The board's modem: a connection to the emulator's soft modem.  Opening
// it rings the board; closing it is carrier lost for the board.
class BoardLine {
 public:
  enum class State : uint8_t { kClosed, kConnecting, kUp, kFailed, kGone };
  virtual ~BoardLine() = default;
  virtual void Open() = 0;
  // kGone: it was up and the board ended it (its bytes may still be read).
  virtual State Progress() = 0;
  virtual std::string Problem() const = 0;  // why it failed
  virtual size_t Read(uint8_t* p, size_t max) = 0;
  virtual size_t Write(const uint8_t* p, size_t n) = 0;  // what fits now
  virtual void Close() = 0;
};

// The door program run for the DOS side.
class DoorProgram {
 public:
  virtual ~DoorProgram() = default;
  virtual bool Start(const std::vector<std::string>& args, std::string* error) = 0;
  // Its local screen's transcript (UTF-8) that is there now.
  virtual size_t ReadScreen(uint8_t* p, size_t max) = 0;
  virtual void Key(uint8_t key) = 0;  // from the sysop at the board
  // True once it has ended and its screen has been read to the end.
  virtual bool Ended(plat::ChildEnd* end) = 0;
};

// The serial port the door opens (an RFC 2217 server of the bridge's).
class DoorPort {
 public:
  virtual ~DoorPort() = default;
  virtual bool Held() const = 0;  // the door has it open
  virtual size_t Room() const = 0;
  virtual void Send(const uint8_t* p, size_t n) = 0;
  virtual void ModemState(uint8_t msr) = 0;  // MSR layout
};

struct BridgeSettings {
  std::string nodeDir;          // host directory the board runs RBDOOR.COM in
  unsigned answerRings = 1;     // rings before ATA; 0 = the modem answers by itself
  std::string initCommand;      // sent to the modem at start and after each call ("" none)
  plat::line::Framing framing;  // the real line's; the door's speed does not change it
};

class NodeBridge final : public plat::line::Rfc2217Server::Port {
 public:
  enum class State : uint8_t {
    kIdle, kAnswering, kRingBoard, kCall, kHangingUp, kLocalLink, kDoor, kDoorEnding
  };
  using EventLog = std::function<void(const std::string&)>;

  NodeBridge(BridgeSettings settings, plat::line::Line& line, BoardLine& board,
             DoorProgram& door, DoorPort& doorPort, EventLog log);

  void Start();  // the line's framing and lines, the init command
  void Poll();   // one step; after every wake-up
  State Now() const { return state_; }

  // The door's requests on its port (Rfc2217Server::Port).
  void FromClient(const uint8_t* p, size_t n) override;
  size_t Room() const override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBaud(uint32_t baud) override;

 private:
  class DosEvents;

  void Enter(State s);
  void Log(const std::string& event) const;
  uint32_t Since(uint32_t tick) const;

  // The real line.
  void MoveToLine();
  void ReadLine();
  void WatchRings(const uint8_t* p, size_t n);
  bool Carrier();
  void HangUpLine(const std::string& why);
  void PollHangUp();
  void RaiseLines();
  void SendToModem(const std::string& command);

  // The board.
  void OpenBoard();
  void TakeModemResult();
  void PollRingBoard();
  void PollCall();
  void ReadBoardInCall();
  void MoveToBoard(std::string& from);
  void BoardRequest();
  void PollLocalLink();
  bool RequestFileThere() const;

  // The door.
  void StartDoor(const DoorRequest& request);
  void PollDoor();
  void MoveCallerToDoor();
  void ReadDoorScreen();
  void DoorEnded(const plat::ChildEnd& end);
  void PollDoorEnding();
  void GiveBack();

  BridgeSettings settings_;
  plat::line::Line& line_;
  BoardLine& board_;
  DoorProgram& door_;
  DoorPort& doorPort_;
  EventLog log_;

  State state_ = State::kIdle;
  uint32_t stateTick_ = 0;
  // Bytes from the caller for the board or the door, and for the caller
  // from the board, the door or the bridge (modem commands).
  std::string fromCaller_, toCaller_;
  std::string toBoard_;  // the protocol and the door's screen, in Door states
  // Ringing.
  std::string lineTail_;  // the last bytes the idle modem said
  std::string modemSaid_;  // what it said since the line went idle (the end kept)
  bool lastRi_ = false;
  unsigned rings_ = 0;
  uint32_t ringTick_ = 0;
  uint32_t requestLookTick_ = 0;
  bool dtrDropped_ = false;
  // The board's connection.
  uint32_t boardFirstTry_ = 0, boardRetryTick_ = 0;
  bool resultPending_ = false;  // the modem's CONNECT line may still come
  RequestScanner scanner_;
  uint32_t boardDataTick_ = 0;
  // The door.
  std::string answerId_;
  std::string typeAhead_;
  bool goSeen_ = false;
  bool portWasHeld_ = false;
  bool boardGone_ = false;
  bool byeSeen_ = false;
  bool carrierAtEnd_ = false;
  bool dtr_ = true, rts_ = true;
  DosSideDecoder decoder_;
  ScreenToDos screen_;
};

}  // namespace rbnode
