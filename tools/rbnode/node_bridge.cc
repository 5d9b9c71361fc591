#include "tools/rbnode/node_bridge.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/dos_file.h"

namespace rbnode {
namespace {

// Each buffer between two sides holds this much; a side is not read while
// the buffer it fills is full.
constexpr size_t kBufferLimit = 64 * 1024;
constexpr size_t kChunk = 1024;
const uint32_t kAnswerTicks = plat::SecondsToTicks(60);   // ATA until carrier
const uint32_t kRingGapTicks = plat::SecondsToTicks(1);   // RING text and RI of one ring
const uint32_t kHangUpTicks = plat::SecondsToTicks(1);    // DTR held low
const uint32_t kLastWordsTicks = plat::SecondsToTicks(2); // the board's last bytes before that
const uint32_t kBoardTryTicks = plat::SecondsToTicks(10); // the board's modem to answer the connection
const uint32_t kBoardRetryTicks = plat::SecondsToTicks(1);
const uint32_t kLocalLinkTicks = plat::SecondsToTicks(20);  // RBDOOR.COM to send its request
const uint32_t kRequestLookTicks = plat::SecondsToTicks(1, 2);
const uint32_t kHeldTicks = plat::SecondsToTicks(1);      // a possible request that stalls
const uint32_t kDosSideTicks = plat::SecondsToTicks(5);   // for 'G' and for 'Z'
const uint32_t kResultTicks = plat::SecondsToTicks(2);    // the modem's CONNECT after carrier
constexpr size_t kModemSaidLimit = 256;  // what the idle modem said, kept for its CONNECT

constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

uint8_t Msr(const plat::line::ModemInputs& in) {
  return static_cast<uint8_t>((in.cts ? kMsrCts : 0) | (in.dsr ? kMsrDsr : 0) |
                              (in.ri ? kMsrRi : 0) | (in.dcd ? kMsrDcd : 0));
}

// Moves what the taker takes from the front of `from`.
template <typename Take>
void MoveFrom(std::string& from, Take take) {
  while (!from.empty()) {
    const size_t n = take(reinterpret_cast<const uint8_t*>(from.data()), from.size());
    if (n == 0) break;
    from.erase(0, n);
  }
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s.empty() ? "(none)" : s;
}

}  // namespace

// RBDOOR.COM's part of the door states.
class NodeBridge::DosEvents final : public DosSideDecoder::Events {
 public:
  explicit DosEvents(NodeBridge* b) : b_(b) {}
  void TypeAhead(uint8_t c) override {
    if (!b_->goSeen_) b_->typeAhead_.push_back(static_cast<char>(c));
  }
  void Go() override {
    if (b_->goSeen_) return;
    b_->fromCaller_.insert(0, b_->typeAhead_);
    b_->typeAhead_.clear();
    b_->goSeen_ = true;
  }
  void Key(uint8_t k) override { b_->door_.Key(k); }
  void Bye() override { b_->byeSeen_ = true; }

 private:
  NodeBridge* b_;
};

NodeBridge::NodeBridge(BridgeSettings settings, plat::line::Line& line, BoardLine& board,
                       DoorProgram& door, DoorPort& doorPort, EventLog log)
    : settings_(std::move(settings)), line_(line), board_(board), door_(door),
      doorPort_(doorPort), log_(std::move(log)) {}

void NodeBridge::Log(const std::string& event) const {
  if (log_) log_(event);
}

uint32_t NodeBridge::Since(uint32_t tick) const { return plat::TicksSince(tick); }

void NodeBridge::Enter(State s) {
  if (s == State::kIdle) modemSaid_.clear();
  state_ = s;
  stateTick_ = plat::Ticks();
}

void NodeBridge::Start() {
  line_.SetFraming(settings_.framing);
  RaiseLines();
  SendToModem(settings_.initCommand);
  Enter(State::kIdle);
  requestLookTick_ = plat::Ticks();
}

void NodeBridge::SendToModem(const std::string& command) {
  if (command.empty()) return;
  toCaller_ += command;
  toCaller_ += '\r';
}

bool NodeBridge::Carrier() { return line_.Inputs().dcd; }

void NodeBridge::Poll() {
  switch (state_) {
    case State::kIdle:
    case State::kAnswering: {
      // What the modem says while no call is up is the bridge's; from the
      // read that brings carrier on, the bytes are the call's.
      uint8_t buf[kChunk];
      for (size_t n; !Carrier() && (n = line_.Receive(buf, sizeof buf)) > 0;) {
        (Carrier() ? fromCaller_ : modemSaid_).append(reinterpret_cast<const char*>(buf), n);
        WatchRings(buf, n);
      }
      if (modemSaid_.size() > kModemSaidLimit) modemSaid_.erase(0, modemSaid_.size() - kModemSaidLimit);
      const bool ri = line_.Inputs().ri;
      if (ri && !lastRi_) WatchRings(nullptr, 0);
      lastRi_ = ri;
      if (Carrier()) {
        Log("call up on the line");
        resultPending_ = true;
        OpenBoard();
        break;
      }
      if (state_ == State::kAnswering && Since(stateTick_) > kAnswerTicks) {
        HangUpLine("no carrier after the answer");
        break;
      }
      if (state_ == State::kIdle && Since(requestLookTick_) >= kRequestLookTicks) {
        requestLookTick_ = plat::Ticks();
        if (RequestFileThere()) {
          Log("a door request with no call on the line: calling the DOS side");
          OpenBoard();
          Enter(State::kLocalLink);
        }
      }
      break;
    }
    case State::kRingBoard:
      PollRingBoard();
      break;
    case State::kCall:
      PollCall();
      break;
    case State::kHangingUp:
      PollHangUp();
      break;
    case State::kLocalLink:
      PollLocalLink();
      break;
    case State::kDoor:
      PollDoor();
      break;
    case State::kDoorEnding:
      PollDoorEnding();
      break;
  }
  MoveToLine();
  MoveToBoard(toBoard_);
}

// ---- the real line ----------------------------------------------------------

void NodeBridge::MoveToLine() {
  MoveFrom(toCaller_, [this](const uint8_t* p, size_t n) { return line_.Transmit(p, n); });
}

// The caller's bytes, read only while there is room for them.
void NodeBridge::ReadLine() {
  uint8_t buf[kChunk];
  while (fromCaller_.size() < kBufferLimit) {
    const size_t n = line_.Receive(buf, std::min(sizeof buf, kBufferLimit - fromCaller_.size()));
    if (n == 0) break;
    fromCaller_.append(reinterpret_cast<const char*>(buf), n);
  }
}

// A ring: the modem's RING, or its ring indicator rising (one ring may give
// both); p == nullptr for the indicator.
void NodeBridge::WatchRings(const uint8_t* p, size_t n) {
  bool ring = p == nullptr;
  if (p != nullptr) {
    lineTail_.append(reinterpret_cast<const char*>(p), n);
    if (lineTail_.find("RING") != std::string::npos) {
      ring = true;
      lineTail_.clear();
    } else if (lineTail_.size() > 3) {
      lineTail_.erase(0, lineTail_.size() - 3);
    }
  }
  if (!ring || state_ != State::kIdle) return;
  if (rings_ > 0 && Since(ringTick_) < kRingGapTicks) return;
  ringTick_ = plat::Ticks();
  ++rings_;
  Log("ring");
  if (settings_.answerRings > 0 && rings_ >= settings_.answerRings) {
    Log("answer (ATA)");
    SendToModem("ATA");
    rings_ = 0;
    Enter(State::kAnswering);
  }
}

// What the board or the door said last goes out first; then DTR is dropped
// for a second (the modem hangs up) and raised again.
void NodeBridge::HangUpLine(const std::string& why) {
  Log("hang-up (" + why + ")");
  fromCaller_.clear();
  rings_ = 0;
  dtrDropped_ = false;
  Enter(State::kHangingUp);
}

void NodeBridge::PollHangUp() {
  uint8_t buf[kChunk];
  while (line_.Receive(buf, sizeof buf) > 0) {
  }  // the modem's NO CARRIER
  if (!dtrDropped_) {
    if (!toCaller_.empty() && Since(stateTick_) < kLastWordsTicks) return;
    toCaller_.clear();
    line_.SetControl(false, true);
    dtrDropped_ = true;
    Enter(State::kHangingUp);
  } else if (Since(stateTick_) >= kHangUpTicks) {
    RaiseLines();
    SendToModem(settings_.initCommand);
    Enter(State::kIdle);
  }
}

void NodeBridge::RaiseLines() {
  dtr_ = rts_ = true;
  line_.SetControl(true, true);
}

// ---- the board ----------------------------------------------------------------

void NodeBridge::OpenBoard() {
  board_.Open();
  boardFirstTry_ = boardRetryTick_ = plat::Ticks();
  scanner_ = RequestScanner();
  boardGone_ = false;
  Enter(State::kRingBoard);
}

// The modem's answer (the echo of ATA, CONNECT and its speed) may come
// before carrier, after it, or part each side: it is the bridge's, not the
// caller's.  What follows its line is the caller's; a modem that says no
// CONNECT (quiet, numeric) leaves the bytes after carrier as they are after
// a while.
void NodeBridge::TakeModemResult() {
  if (!resultPending_) return;
  const std::string said = modemSaid_ + fromCaller_;
  const std::size_t at = said.find("CONNECT");
  const std::size_t end = at == std::string::npos ? at : said.find('\n', at);
  if (end != std::string::npos) {
    if (end + 1 > modemSaid_.size()) fromCaller_.erase(0, end + 1 - modemSaid_.size());
    resultPending_ = false;
  } else if (Since(boardFirstTry_) >= kResultTicks) {
    resultPending_ = false;
  }
  if (!resultPending_) modemSaid_.clear();
}

void NodeBridge::PollRingBoard() {
  if (!Carrier()) {
    board_.Close();
    Log("the caller hung up before the board answered");
    Enter(State::kIdle);
    return;
  }
  ReadLine();  // held for the board
  TakeModemResult();
  switch (board_.Progress()) {
    case BoardLine::State::kUp:
      Log("the board's modem rings");
      boardDataTick_ = plat::Ticks();
      Enter(State::kCall);
      break;
    case BoardLine::State::kFailed:
    case BoardLine::State::kGone:
    case BoardLine::State::kClosed:
      if (Since(boardFirstTry_) >= kBoardTryTicks) {
        HangUpLine("the board does not answer: " + board_.Problem());
      } else if (Since(boardRetryTick_) >= kBoardRetryTicks) {
        boardRetryTick_ = plat::Ticks();
        board_.Open();
      }
      break;
    case BoardLine::State::kConnecting:
      break;
  }
}

void NodeBridge::PollCall() {
  ReadLine();
  TakeModemResult();
  if (!resultPending_) MoveToBoard(fromCaller_);
  ReadBoardInCall();
  if (state_ != State::kCall) return;
  // Gone, and all it said read (unless the caller is behind on it).
  if (board_.Progress() == BoardLine::State::kGone && toCaller_.size() < kBufferLimit) {
    toCaller_ += scanner_.TakeHeld();
    board_.Close();
    HangUpLine("the board hung up");
    return;
  }
  if (!Carrier()) {
    board_.Close();
    Log("the caller hung up");
    fromCaller_.clear();
    Enter(State::kIdle);
  }
}

void NodeBridge::MoveToBoard(std::string& from) {
  MoveFrom(from, [this](const uint8_t* p, size_t n) { return board_.Write(p, n); });
}

// The board's bytes for the caller, with its requests taken out.
void NodeBridge::ReadBoardInCall() {
  uint8_t buf[kChunk];
  while (toCaller_.size() < kBufferLimit) {
    const size_t n = board_.Read(buf, std::min(sizeof buf, kBufferLimit - toCaller_.size()));
    if (n == 0) break;
    boardDataTick_ = plat::Ticks();
    size_t at = 0;
    while (at < n) {
      std::string pass;
      at += scanner_.Feed(buf + at, n - at, &pass);
      if (state_ == State::kCall) toCaller_ += pass;  // no caller on a local link
      if (scanner_.Found()) {
        BoardRequest();
        if (state_ == State::kDoor || state_ == State::kDoorEnding) {
          // What follows a request is the DOS side's (step 3), not the
          // caller's.
          DosEvents events(this);
          decoder_.Feed(buf + at, n - at, events);
          return;
        }
      }
    }
  }
  if (scanner_.Holding() && Since(boardDataTick_) >= kHeldTicks) {
    const std::string held = scanner_.TakeHeld();
    if (state_ == State::kCall) toCaller_ += held;
  }
}

bool NodeBridge::RequestFileThere() const {
  return plat::DosExists(settings_.nodeDir + "/" + kRequestFile);
}

// A complete request from the board: the node's own, or data.
void NodeBridge::BoardRequest() {
  const std::string id = *scanner_.Found();
  const std::string frame = scanner_.TakeFrame();
  const std::string file = settings_.nodeDir + "/" + kRequestFile;
  std::string bytes;
  std::optional<DoorRequest> request;
  if (plat::DosReadWholeFile(file, &bytes) == plat::kDosOk) request = ParseRequestFile(bytes);
  if (!request || request->requestId != id) {
    Log("a door request that is not in " + file + ": passed on as data");
    if (state_ == State::kCall) toCaller_ += frame;
    return;
  }
  (void)plat::DosDelete(file);  // each request is taken once
  StartDoor(*request);
}

void NodeBridge::PollLocalLink() {
  switch (board_.Progress()) {
    case BoardLine::State::kUp:
      ReadBoardInCall();
      break;
    case BoardLine::State::kConnecting:
      break;
    case BoardLine::State::kFailed:
    case BoardLine::State::kClosed:
      if (Since(boardRetryTick_) >= kBoardRetryTicks && Since(stateTick_) < kLocalLinkTicks) {
        boardRetryTick_ = plat::Ticks();
        board_.Open();
      }
      break;
    case BoardLine::State::kGone:
      board_.Close();
      Log("the DOS side hung up before it asked for the door");
      Enter(State::kIdle);
      return;
  }
  if (state_ == State::kLocalLink && Since(stateTick_) >= kLocalLinkTicks) {
    board_.Close();
    const std::string problem = board_.Problem();
    Log("no door request came from the DOS side" + (problem.empty() ? "" : " (" + problem + ")") +
        ": " + kRequestFile + " removed");
    (void)plat::DosDelete(settings_.nodeDir + "/" + kRequestFile);
    Enter(State::kIdle);
  }
}

// ---- the door -------------------------------------------------------------------

void NodeBridge::StartDoor(const DoorRequest& request) {
  const bool local = state_ == State::kLocalLink;
  Log("door requested" + std::string(local ? " with no call" : "") + " in " +
      (request.dosDirectory.empty() ? "?" : request.dosDirectory) + ", arguments " +
      Joined(request.args));
  toBoard_ += AnswerFrame(request.answerId);
  typeAhead_.clear();
  goSeen_ = byeSeen_ = portWasHeld_ = false;
  decoder_ = DosSideDecoder();
  screen_ = ScreenToDos();
  if (local) fromCaller_.clear();
  Enter(State::kDoor);
  std::string error;
  if (!door_.Start(request.args, &error)) {
    Log("the door cannot be started: " + error);
    toBoard_ += ScreenBytes(screen_.Convert("rbnode: " + error + "\n"));
    carrierAtEnd_ = Carrier();
    toBoard_ += EndFrame(kExitNotStarted, carrierAtEnd_);
    Enter(State::kDoorEnding);
  }
}

void NodeBridge::PollDoor() {
  uint8_t buf[kChunk];
  DosEvents events(this);
  for (size_t n; (n = board_.Read(buf, sizeof buf)) > 0;) decoder_.Feed(buf, n, events);
  if (!boardGone_ && board_.Progress() == BoardLine::State::kGone) {
    boardGone_ = true;
    Log("the board's side went away during the door");
  }
  if (!goSeen_ && Since(stateTick_) >= kDosSideTicks) {
    Log("the DOS side did not hand back its type-ahead");
    events.Go();
  }
  // The lines before the bytes, as the modem gives them: carrier is up by
  // the time CONNECT reaches the door, down by the time NO CARRIER does.
  // Reading the line may bring in its news on the lines with the bytes,
  // so the door hears the lines again before it gets what was read.
  doorPort_.ModemState(Msr(line_.Inputs()));
  ReadLine();
  doorPort_.ModemState(Msr(line_.Inputs()));
  MoveCallerToDoor();
  const bool held = doorPort_.Held();
  if (portWasHeld_ && !held) RaiseLines();  // the door closed the port: the call stays up
  portWasHeld_ = held;
  ReadDoorScreen();
  plat::ChildEnd end;
  if (door_.Ended(&end)) DoorEnded(end);
}

void NodeBridge::MoveCallerToDoor() {
  if (!goSeen_ || !doorPort_.Held()) return;
  while (!fromCaller_.empty()) {
    const size_t n = std::min(doorPort_.Room(), fromCaller_.size());
    if (n == 0) break;
    doorPort_.Send(reinterpret_cast<const uint8_t*>(fromCaller_.data()), n);
    fromCaller_.erase(0, n);
  }
}

void NodeBridge::ReadDoorScreen() {
  uint8_t buf[kChunk];
  // The screen is read whatever the board's side takes: a door blocked on
  // its own screen would stop serving its caller.
  for (size_t n; (n = door_.ReadScreen(buf, sizeof buf)) > 0;) {
    if (toBoard_.size() < kBufferLimit) {
      toBoard_ += ScreenBytes(screen_.Convert(std::string_view(reinterpret_cast<char*>(buf), n)));
    }
  }
}

void NodeBridge::DoorEnded(const plat::ChildEnd& end) {
  uint8_t code = static_cast<uint8_t>(end.code);
  if (!end.exited) {
    code = kExitAbnormal;
    const std::string why = "the door ended abnormally (signal " + std::to_string(end.signal) +
                            ": " + strsignal(end.signal) + ")";
    toBoard_ += ScreenBytes(screen_.Convert("rbnode: " + why + "\n"));
    Log(why);
  }
  if (portWasHeld_) RaiseLines();
  portWasHeld_ = false;
  carrierAtEnd_ = Carrier();
  Log("door ended: exit code " + std::to_string(code) + ", carrier " +
      (carrierAtEnd_ ? "up" : "down"));
  toBoard_ += EndFrame(code, carrierAtEnd_);
  Enter(State::kDoorEnding);
}

void NodeBridge::PollDoorEnding() {
  uint8_t buf[kChunk];
  DosEvents events(this);
  for (size_t n; (n = board_.Read(buf, sizeof buf)) > 0;) decoder_.Feed(buf, n, events);
  if (board_.Progress() == BoardLine::State::kGone) boardGone_ = true;
  ReadLine();  // held for the board
  if (boardGone_ || byeSeen_ || Since(stateTick_) >= kDosSideTicks) GiveBack();
}

// The board gets its line back as the door left it.
void NodeBridge::GiveBack() {
  if (!byeSeen_ && !boardGone_) Log("the DOS side did not say it was done");
  scanner_ = RequestScanner();
  toBoard_.clear();
  if (boardGone_) {
    board_.Close();
    if (carrierAtEnd_ && Carrier()) {
      HangUpLine("no board to give the call back to");
    } else {
      Enter(State::kIdle);
    }
    return;
  }
  if (carrierAtEnd_) {
    boardDataTick_ = plat::Ticks();
    Enter(State::kCall);
    return;
  }
  board_.Close();
  Log("the board's side hung up: the door left no carrier");
  fromCaller_.clear();
  SendToModem(settings_.initCommand);
  Enter(State::kIdle);
}

// ---- the door's port ------------------------------------------------------------

// Only the door run has the port: a program that connects at another time
// (the port is on a loopback address, but any local program can reach it)
// neither talks to the caller nor drives the modem.
void NodeBridge::FromClient(const uint8_t* p, size_t n) {
  if (state_ == State::kDoor) toCaller_.append(reinterpret_cast<const char*>(p), n);
}

size_t NodeBridge::Room() const {
  if (state_ != State::kDoor) return kChunk;  // taken and dropped
  return toCaller_.size() < kBufferLimit ? kBufferLimit - toCaller_.size() : 0;
}

void NodeBridge::SetDtr(bool on) {
  if (state_ != State::kDoor) return;
  dtr_ = on;
  line_.SetControl(dtr_, rts_);
}

void NodeBridge::SetRts(bool on) {
  if (state_ != State::kDoor) return;
  rts_ = on;
  line_.SetControl(dtr_, rts_);
}

// The real line keeps the speed rbnode was given: the door's comes from a
// drop file that describes the board's port in the emulator, not the line.
void NodeBridge::SetBaud(uint32_t) {}

}  // namespace rbnode
