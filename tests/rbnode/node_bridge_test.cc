// The bridge on the simulated clock, its four neighbours played here: the
// real line (a scripted modem), the board's soft modem, the door program
// and the door's port.  Calls in and out, both hang-ups, the hand-over to
// the door and back with each of its endings, requests that are not the
// node's own, the sysop's run with no call, and the DOS side going quiet.
#include "tools/rbnode/node_bridge.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/serial/fake_line.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

using namespace rbnode;  // the area under test

using State = NodeBridge::State;

class FakeBoard final : public BoardLine {
 public:
  void Open() override {
    ++opens;
    state = opensAs;
  }
  State Progress() override { return state; }
  std::string Problem() const override { return "refused"; }
  size_t Read(uint8_t* p, size_t max) override {
    size_t n = std::min(max, says.size());
    std::copy(says.begin(), says.begin() + static_cast<long>(n), p);
    says.erase(0, n);
    return n;
  }
  size_t Write(const uint8_t* p, size_t n) override {
    if (state != State::kUp) return 0;
    n = std::min(n, room);
    heard.append(reinterpret_cast<const char*>(p), n);
    return n;
  }
  void Close() override {
    ++closes;
    state = State::kClosed;
  }

  State state = State::kClosed;
  State opensAs = State::kUp;
  int opens = 0, closes = 0;
  std::string says;   // the board's bytes, for the bridge to read
  std::string heard;  // what the bridge sent the board
  size_t room = SIZE_MAX;
};

class FakeDoor final : public DoorProgram {
 public:
  bool Start(const std::vector<std::string>& args, std::string* error) override {
    startedWith.push_back(args);
    if (!startError.empty()) *error = startError;
    return startError.empty();
  }
  size_t ReadScreen(uint8_t* p, size_t max) override {
    size_t n = std::min(max, screen.size());
    std::copy(screen.begin(), screen.begin() + static_cast<long>(n), p);
    screen.erase(0, n);
    return n;
  }
  void Key(uint8_t key) override { keys.push_back(static_cast<char>(key)); }
  bool Ended(plat::ChildEnd* e) override {
    if (!end || !screen.empty()) return false;
    *e = *end;
    return true;
  }

  std::vector<std::vector<std::string>> startedWith;
  std::string startError;
  std::string screen, keys;
  std::optional<plat::ChildEnd> end;
};

class FakePort final : public DoorPort {
 public:
  bool Held() const override { return held; }
  size_t Room() const override { return 64; }
  void Send(const uint8_t* p, size_t n) override {
    if (onSend) onSend();
    got.append(reinterpret_cast<const char*>(p), n);
  }
  void ModemState(uint8_t m) override { msr = m; }
  bool held = false;
  std::function<void()> onSend;  // looks at the port as bytes go to the door
  std::string got;  // what the door received from the caller
  uint8_t msr = 0;
};

std::string Request(const std::string& id) { return "\x01RBDOOR\x02" + id + "\r"; }
std::string Answer(const std::string& id) { return "\x01RBDOOR\x06" + id + "\r"; }
std::string End(char code, char carrier) { return std::string("\x10" "E") + code + carrier; }

constexpr char kRequestId[] = "0A1B2C3D";
constexpr char kAnswerId[] = "4E5F6071";

class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    line_.inputs.dcd = false;
    line_.honourRts = false;
    settings_.nodeDir = dir_.path();
    settings_.initCommand = "ATZ";
  }
  void SetUp() override { plat::SetClock(&clock_); }
  void TearDown() override { plat::SetClock(nullptr); }

  NodeBridge& Make() {
    bridge_.emplace(settings_, line_, board_, door_, port_,
                    [this](const std::string& e) { log_.push_back(e); });
    bridge_->Start();
    Step();
    initSent_ = Sent();
    return *bridge_;
  }
  // One wake-up: a tick passes, the bridge polls.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      plat::Idle();
      bridge_->Poll();
    }
  }
  void Seconds(uint32_t s) { Step(static_cast<int>(plat::SecondsToTicks(s)) + 1); }
  // Whether the modem is hung up (DTR dropped) within the next ticks.
  bool HungUpWithin(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      Step();
      if (!line_.dtr) return true;
    }
    return false;
  }
  State Now() const { return bridge_->Now(); }
  bool Logged(const std::string& part) const {
    for (const std::string& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string Sent() {  // what went to the real line since the last look
    std::string s = line_.sent;
    line_.sent.clear();
    return s;
  }
  // A call rings in, is answered and reaches the board.
  void CallIn() {
    line_.Feed("\r\nRING\r\n");
    line_.inputs.ri = true;
    Step();
    line_.inputs.ri = false;
    ASSERT_EQ(Sent(), "ATA\r");
    line_.inputs.dcd = true;  // carrier before the modem says so
    Step();
    line_.Feed("ATA\r\r\nCONNECT 2400\r\n");
    Step(2);
    ASSERT_EQ(Now(), State::kCall);
    ASSERT_EQ(board_.opens, 1);
  }
  void WriteRequestFile(const std::string& commandLine = "") {
    rbtest::WriteHostFile(dir_ / "RBDOOR.REQ", std::string("RBDOOR 1\r\n") + kRequestId + "\r\n" +
                                                   kAnswerId + "\r\n" + commandLine +
                                                   "\r\nC:\\NODE1\r\n");
  }
  // In a call, the board runs RBDOOR.COM: the request, the answer, the
  // type-ahead and the go.
  void HandOver(const std::string& typeAhead = "") {
    WriteRequestFile();
    board_.says = Request(kRequestId);
    Step();
    ASSERT_TRUE(Now() == State::kDoor || Now() == State::kDoorEnding);
    std::string give;
    for (char c : typeAhead) give += std::string("\x10" "C") + c;
    board_.says = give + "\x10" "G";
    port_.held = true;
    Step();
  }
  // The door ends; the DOS side says it is done.
  void DoorEnds(plat::ChildEnd end, bool carrier) {
    line_.inputs.dcd = carrier;
    door_.end = end;
    port_.held = false;
    Step();
    ASSERT_EQ(Now(), State::kDoorEnding);
    board_.says = "\x10" "Z";
    Step();
  }

  plat::SimClock clock_{plat::DateTime{2026, 12, 24, 4, 18, 0, 0, 0}};
  rbtest::TempDir dir_{"rbnode"};
  rbtest::FakeLine line_;
  FakeBoard board_;
  FakeDoor door_;
  FakePort port_;
  BridgeSettings settings_;
  std::vector<std::string> log_;
  std::optional<NodeBridge> bridge_;
  std::string initSent_;  // what the line got as the bridge started
};

// ---- calls ------------------------------------------------------------------

TEST_F(Bridge, ACallIsAnsweredAndPassesBothWays) {
  Make();
  EXPECT_EQ(initSent_, "ATZ\r") << "the init command at the start";
  EXPECT_TRUE(line_.dtr && line_.rts);
  CallIn();
  EXPECT_TRUE(board_.heard.empty()) << "the modem's answer is the bridge's, not the board's";
  line_.Feed("hello\xFF");
  board_.says = "Main menu\r\n";
  Step();
  EXPECT_EQ(board_.heard, "hello\xFF");
  EXPECT_EQ(Sent(), "Main menu\r\n");
  EXPECT_TRUE(Logged("ring"));
  EXPECT_TRUE(Logged("answer (ATA)"));
}

TEST_F(Bridge, TheModemsAnswerIsNeverTheBoards) {
  // However the answer falls about carrier (a network line may bring the
  // change of carrier with the bytes), the caller's first bytes, typed
  // right after, reach the board at once and alone.
  const struct {
    const char* name;
    std::string before, after;  // what the modem says before and after carrier
  } cases[] = {
      {"before carrier", "ATA\r\r\nCONNECT 2400\r\n", ""},
      {"after carrier", "", "ATA\r\r\nCONNECT 2400\r\n"},
      {"split by carrier", "ATA\r\r\nCONN", "ECT 2400\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board_ = FakeBoard();
    Make();
    line_.Feed("\r\nRING\r\n");
    Step();
    line_.Feed(c.before);
    Step();
    line_.inputs.dcd = true;
    line_.Feed(c.after + "hello");
    Step(3);  // carrier, the board's modem up, the bytes
    EXPECT_EQ(board_.heard, "hello");
    line_.inputs.dcd = false;
    Step(30);
  }
}

TEST_F(Bridge, RingsBeforeTheAnswer) {
  const struct {
    unsigned rings;
    std::string firstAta;  // what the line heard after each of three rings
    std::string secondAta;
  } cases[] = {{1, "ATA\r", ""}, {2, "", "ATA\r"}, {0, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rings);
    settings_.answerRings = c.rings;
    settings_.initCommand.clear();
    Make();
    for (const std::string& expected : {c.firstAta, c.secondAta}) {
      line_.Feed("\r\nRING\r\n");  // the text and the indicator of one ring
      line_.inputs.ri = true;
      Step();
      line_.inputs.ri = false;
      EXPECT_EQ(Sent(), expected);
      Seconds(5);
    }
  }
  // A modem that answers by itself: carrier is the call.  One that says
  // nothing about it leaves the caller's bytes as they are.
  line_.inputs.dcd = true;
  Step(2);
  EXPECT_EQ(Now(), State::kCall);
  line_.Feed("early");
  Step();
  EXPECT_EQ(board_.heard, "");
  Seconds(2);
  EXPECT_EQ(board_.heard, "early");
}

TEST_F(Bridge, TheCallerHangingUpHangsUpTheBoard) {
  Make();
  CallIn();
  line_.inputs.dcd = false;
  Step();
  EXPECT_EQ(board_.closes, 1);
  EXPECT_EQ(Now(), State::kIdle);
  EXPECT_TRUE(Logged("the caller hung up"));
}

TEST_F(Bridge, TheBoardHangingUpHangsUpTheLineAfterItsLastWords) {
  Make();
  CallIn();
  board_.says = "Goodbye!\r\n";
  board_.state = BoardLine::State::kGone;
  line_.refuse = [] { return true; };  // the line is slow to take them
  Step();
  EXPECT_TRUE(line_.dtr) << "DTR stays up while the board's last bytes wait";
  line_.refuse = nullptr;
  Step(2);
  EXPECT_EQ(Sent(), "Goodbye!\r\n");
  EXPECT_FALSE(line_.dtr) << "then the modem is hung up";
  line_.inputs.dcd = false;
  Seconds(1);
  EXPECT_TRUE(line_.dtr);
  EXPECT_EQ(Sent(), "ATZ\r") << "and set up again";
  EXPECT_EQ(Now(), State::kIdle);
}

TEST_F(Bridge, ABoardThatIsNotThereIsTriedForTenSeconds) {
  board_.opensAs = BoardLine::State::kFailed;
  Make();
  line_.inputs.dcd = true;  // the modem answered by itself
  Step();
  EXPECT_FALSE(HungUpWithin(static_cast<int>(plat::SecondsToTicks(9))));
  EXPECT_GE(board_.opens, 9);
  EXPECT_TRUE(HungUpWithin(static_cast<int>(plat::SecondsToTicks(2)))) << "the caller is hung up on";
  EXPECT_TRUE(Logged("the board does not answer: refused"));
}

TEST_F(Bridge, NothingIsReadWhileTheOtherSideHasNotTakenIt) {
  Make();
  CallIn();
  board_.room = 0;
  line_.Feed(std::string(100 * 1024, 'a') + "b");
  Step(3);
  EXPECT_EQ(line_.toUart.size(), 100 * 1024 + 1 - 64 * 1024u) << "the rest waits on the line";
  board_.room = SIZE_MAX;
  Step(3);
  EXPECT_EQ(board_.heard, std::string(100 * 1024, 'a') + "b");
}

// ---- the hand-over ------------------------------------------------------------

TEST_F(Bridge, TheDoorGetsTheCallAndGivesItBack) {
  Make();
  CallIn();
  line_.Feed("typed-early ");
  Step();
  EXPECT_EQ(board_.heard, "typed-early ") << "before the request the caller's bytes are the board's";
  WriteRequestFile("/X  /Y");
  board_.says = "Starting the door\r\n" + Request(kRequestId);
  Step();
  line_.Feed("typed-then ");
  Step();
  EXPECT_EQ(Sent(), "Starting the door\r\n") << "the request itself goes nowhere";
  EXPECT_EQ(Now(), State::kDoor);
  EXPECT_EQ(board_.heard, "typed-early " + Answer(kAnswerId));
  EXPECT_FALSE(rbtest::HostExists(dir_ / "RBDOOR.REQ")) << "each request is taken once";
  ASSERT_EQ(door_.startedWith.size(), 1u);
  EXPECT_EQ(door_.startedWith[0], (std::vector<std::string>{"/X", "/Y"}));

  // RBDOOR.COM gives back what reached its port: it goes to the door first.
  port_.held = true;
  Step();
  EXPECT_EQ(port_.got, "") << "held until the DOS side's type-ahead is in";
  board_.says = "\x10" "Ct" "\x10" "Ca" "\x10" "G";
  Step();
  EXPECT_EQ(port_.got, "tatyped-then ");
  EXPECT_EQ(port_.msr & 0x80, 0x80) << "the door sees the carrier the line has";

  // The door dials out; the modem's carrier reaches the door before its
  // CONNECT does, as the modem gave them, also when both come in with the
  // line's one read.
  line_.inputs.dcd = false;
  Step();
  port_.got.clear();
  line_.Feed("CONNECT 9600\r\n");
  line_.onReceive = [this] { line_.inputs.dcd = true; };
  port_.onSend = [this] { EXPECT_EQ(port_.msr & 0x80, 0x80) << "carrier before the bytes"; };
  Step();
  port_.onSend = nullptr;
  line_.onReceive = nullptr;
  EXPECT_EQ(port_.got, "CONNECT 9600\r\n");

  // The door talks to the caller, shows its screen at the board, takes the
  // sysop's keys.
  bridge_->FromClient(reinterpret_cast<const uint8_t*>("Ringback"), 8);
  door_.screen = "\xE2\x95\x94 Title\n";
  board_.heard.clear();
  board_.says = "\x10" "KY" "\x10" "K\x1B";
  Step();
  EXPECT_EQ(Sent(), "Ringback");
  EXPECT_EQ(board_.heard, "\xC9 Title\r\n");
  EXPECT_EQ(door_.keys, "Y\x1B");

  // The door keeps the caller: the board gets the call back, and what the
  // caller typed after the door's end, in order.
  board_.heard.clear();
  line_.inputs.dcd = true;
  door_.end = plat::ChildEnd{true, 0, 0};
  port_.held = false;
  Step();
  line_.Feed("after");
  Step();
  EXPECT_EQ(board_.heard, End('\0', '1')) << "nothing for the board before the DOS side is done";
  board_.says = "\x10" "Z";
  Step(2);
  EXPECT_EQ(Now(), State::kCall);
  EXPECT_EQ(board_.heard, End('\0', '1') + "after");
  EXPECT_EQ(board_.closes, 0);
  EXPECT_TRUE(Logged("door ended: exit code 0, carrier up"));
}

struct EndingCase {
  const char* name;
  std::string startError;
  std::optional<plat::ChildEnd> end;
  bool carrier;
  std::string frames;  // what the board gets after the answer and before Z
  State after;
  int boardCloses;
};

TEST_F(Bridge, EachEndingLeavesTheBoardTheLineAsADoorWould) {
  const EndingCase cases[] = {
      {"kept on line", "", plat::ChildEnd{true, 0, 0}, true, End('\0', '1'), State::kCall, 0},
      {"hung up", "", plat::ChildEnd{true, 0, 0}, false, End('\0', '0'), State::kIdle, 1},
      {"an error code", "", plat::ChildEnd{true, 5, 0}, true, End('\5', '1'), State::kCall, 0},
      {"killed", "", plat::ChildEnd{false, 0, SIGSEGV}, false,
       "rbnode: the door ended abnormally (signal 11: " + std::string(strsignal(SIGSEGV)) +
           ")\r\n" + End('\xFC', '0'),
       State::kIdle, 1},
      {"not started", "cannot run /x/rbdoor: No such file or directory", std::nullopt, true,
       "rbnode: cannot run /x/rbdoor: No such file or directory\r\n" + End('\xFB', '1'),
       State::kCall, 0},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    door_ = FakeDoor();
    board_ = FakeBoard();
    Make();
    CallIn();
    door_.startError = c.startError;
    HandOver();
    board_.heard.erase(0, Answer(kAnswerId).size());
    if (c.end) {
      DoorEnds(*c.end, c.carrier);
    } else {
      EXPECT_EQ(Now(), State::kDoorEnding) << "no door: the end at once";
      board_.says = "\x10" "Z";
      Step();
    }
    EXPECT_EQ(board_.heard, c.frames);
    EXPECT_EQ(Now(), c.after);
    EXPECT_EQ(board_.closes, c.boardCloses);
    if (c.after == State::kIdle) {
      EXPECT_EQ(Sent(), "ATZ\r") << "the modem set up for the next call";
    }
    line_.inputs.dcd = false;
    Step(30);
  }
}

TEST_F(Bridge, ARequestThatIsNotTheNodesOwnIsData) {
  Make();
  CallIn();
  const struct {
    const char* name;
    bool file;
  } cases[] = {{"no request file", false}, {"the file names another id", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) WriteRequestFile();
    board_.says = "a message: " + Request("99999999") + " end";
    Step();
    EXPECT_EQ(Sent(), "a message: " + Request("99999999") + " end");
    EXPECT_EQ(Now(), State::kCall);
    EXPECT_TRUE(door_.startedWith.empty());
  }
  EXPECT_TRUE(rbtest::HostExists(dir_ / "RBDOOR.REQ")) << "left for its own request";
  // The start of a request that never ends goes on after a second.
  board_.says = "x\x01RBD";
  Step();
  EXPECT_EQ(Sent(), "x");
  Seconds(1);
  EXPECT_EQ(Sent(), "\x01RBD");
}

TEST_F(Bridge, ADosSideThatGoesQuietIsWaitedForFiveSeconds) {
  Make();
  CallIn();
  WriteRequestFile();
  board_.says = Request(kRequestId);
  Step();
  line_.Feed("held");
  port_.held = true;
  Seconds(4);
  EXPECT_EQ(port_.got, "");
  Seconds(2);
  EXPECT_EQ(port_.got, "held") << "no type-ahead came: the held bytes go to the door";
  EXPECT_TRUE(Logged("did not hand back its type-ahead"));

  line_.inputs.dcd = true;
  door_.end = plat::ChildEnd{true, 0, 0};
  Step();
  Seconds(4);
  EXPECT_EQ(Now(), State::kDoorEnding);
  Seconds(2);
  EXPECT_EQ(Now(), State::kCall) << "no Z: the board gets its line back anyway";
  EXPECT_TRUE(Logged("did not say it was done"));
}

TEST_F(Bridge, TheDoorsPortIsOnlyTheDoorsDuringItsRun) {
  Make();
  CallIn();
  bridge_->FromClient(reinterpret_cast<const uint8_t*>("injected"), 8);
  bridge_->SetDtr(false);
  Step();
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(line_.dtr);
}

TEST_F(Bridge, TheBoardGoneDuringTheDoorLeavesNoCallerStranded) {
  Make();
  CallIn();
  HandOver();
  board_.state = BoardLine::State::kGone;
  Step();
  EXPECT_EQ(Now(), State::kDoor) << "the door goes on with its caller";
  door_.end = plat::ChildEnd{true, 0, 0};
  EXPECT_TRUE(HungUpWithin(3)) << "with no board to give it to, the call is hung up";
  EXPECT_TRUE(Logged("no board to give the call back to"));
}

// ---- the sysop's run, with no call --------------------------------------------

TEST_F(Bridge, WithNoCallTheBridgeCallsTheDosSide) {
  Make();
  WriteRequestFile("/L");
  Step(10);
  EXPECT_EQ(Now(), State::kLocalLink);
  EXPECT_EQ(board_.opens, 1) << "the board's soft modem rings RBDOOR.COM";
  board_.says = "ATA\r\r\nCONNECT 57600\r\n" + Request(kRequestId);
  Step();
  EXPECT_EQ(Now(), State::kDoor);
  EXPECT_EQ(Sent(), "") << "nothing goes to the idle line";
  EXPECT_EQ(door_.startedWith.at(0), std::vector<std::string>{"/L"});
  DoorEnds(plat::ChildEnd{true, 0, 0}, false);
  EXPECT_EQ(Now(), State::kIdle);
  EXPECT_EQ(board_.closes, 1) << "the DOS side's call ends with the door";
}

TEST_F(Bridge, ARequestFileWithNobodyBehindItIsRemoved) {
  Make();
  WriteRequestFile();
  Step(10);
  ASSERT_EQ(Now(), State::kLocalLink);
  Seconds(21);
  EXPECT_EQ(Now(), State::kIdle);
  EXPECT_FALSE(rbtest::HostExists(dir_ / "RBDOOR.REQ"));
  EXPECT_TRUE(Logged("no door request came from the DOS side"));
  EXPECT_EQ(board_.closes, 1);
}

}  // namespace
}  // namespace rbtest
