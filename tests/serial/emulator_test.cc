// The door's serial layer against the built-in modem emulator, with the far
// end of each call played here over loopback TCP, on the simulated clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "serial/comstatus.h"
#include "serial/hayes_modem.h"
#include "serial/uartport.h"
#include "platform/clock.h"
#include "platform/line/modem_emulator.h"
#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"
#include "tests/serial/tcp_peer.h"

namespace rbtest {
namespace {

using namespace serial;

constexpr uint16_t kCom1 = 0x3F8;

class EmulatorTest : public ::testing::Test {
 protected:
  // Modem options beyond the listener and the phone book.
  virtual std::string MoreOptions() const { return ""; }
  void SetUp() override {
    old_ = plat::SetClock(&clock_);
    plat::pc::ResetMachine();
    listen_ = ListenLoopback(&farPort_);
    book_ = std::string(::testing::TempDir()) + "/phonebook." + std::to_string(getpid());
    std::ofstream(book_) << "# test numbers\n555-1234 127.0.0.1:" << farPort_
                         << "\n555-0000 127.0.0.1:" << FreePort() << "\n";
    modemPort_ = FreePort();
    std::string error;
    auto line = plat::line::OpenModemLine(
        "listen=127.0.0.1:" + std::to_string(modemPort_) + ",phonebook=" + book_ + MoreOptions(),
        &error);
    ASSERT_NE(line, nullptr) << error;
    plat::pc::InstallUart(kCom1, 4, plat::pc::UartType::k16550A, std::move(line));
    portOwned_ = OpenPort(0, kCom1, 4, 0x0C, 2400, 0, 8, 1, 256, 256, 0x0047).port;
    port_ = portOwned_.get();
    ASSERT_NE(port_, nullptr);
    modemOwned_ = ModemInit(port_);
    modem_ = modemOwned_.get();
  }
  void TearDown() override {
    if (far_ >= 0) close(far_);
    close(listen_);
    modemOwned_.reset();
    portOwned_.reset();
    plat::pc::ResetMachine();
    plat::SetClock(old_);
    std::remove(book_.c_str());
  }
  // Idles until cond holds (at most n steps).
  template <typename Cond>
  bool IdleUntil(Cond cond, int n = 400) {
    for (int i = 0; i < n; ++i) {
      if (cond()) return true;
      plat::Idle();
    }
    return cond();
  }
  std::string FarRead(size_t want) {
    std::string got;
    IdleUntil([&] {
      got += ReadSome(far_);
      return got.size() >= want;
    });
    return got;
  }
  // Dials; the far end takes the call and, when it answers, answers at once.
  bool DialOut(const std::string& command = "ATDT555-1234\r", bool farAnswers = true) {
    SetTimeouts(modem_, 182, 182);
    FarModem far(listen_, farAnswers ? FarModem::kAnswers : FarModem::kRings);
    const ComStatus status = ExecCommand(modem_, command);
    far_ = far.call;
    return status == kComConnect && far_ >= 0;
  }

  plat::SimClock clock_{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  plat::Clock* old_ = nullptr;
  int listen_ = -1, far_ = -1;
  uint16_t farPort_ = 0, modemPort_ = 0;
  std::string book_;
  PortOwner portOwned_;
  ModemOwner modemOwned_;
  UartPort* port_ = nullptr;     // portOwned_'s
  HayesModem* modem_ = nullptr;  // modemOwned_'s
};

TEST_F(EmulatorTest, CommandsEchoAndAnswerVerballyOrInDigits) {
  EXPECT_EQ(ExecCommand(modem_, "ATZ\r").code(), 0);
  EXPECT_EQ(LastResponse(modem_), "OK");
  EXPECT_EQ(ExecCommand(modem_, "ATJ\r").code(), kComError);
  EXPECT_EQ(ExecCommand(modem_, "ATE0V0\r").code(), 0);
  EXPECT_EQ(LastCode(modem_), 0);
  const ComStatus status = ExecCommand(modem_, "ATD5559999\r");  // not in the phone book
  EXPECT_EQ(status.code(), kComNoAnswer);
  EXPECT_EQ(LastCode(modem_), 8);
}

TEST_F(EmulatorTest, DialOutConnectsCarriesDataAndSeesTheFarEndGo) {
  ASSERT_TRUE(DialOut());
  EXPECT_EQ(ConnectSpeed(modem_), 2400u);
  EXPECT_TRUE(IdleUntil([&] { return Carrier(port_); }));
  (void)PutString(port_, "hello\xFF");
  EXPECT_EQ(FarRead(6), "hello\xFF");
  Send(far_, "password\r");
  std::string got = GetString(port_, "\r", 36).text;
  EXPECT_EQ(got, "password\r");
  close(far_);
  far_ = -1;
  EXPECT_EQ(GetResponse(modem_, 36).code(), kComNoCarrier);
  EXPECT_FALSE(Carrier(port_));
}

// A far end that sends far more than the door reads: the modem holds it
// back while the door's RTS is down, and every byte arrives once, in order.
TEST_F(EmulatorTest, AFloodFromTheFarEndIsHeldBackByRtsAndNothingIsLost) {
  ASSERT_TRUE(DialOut());
  (void)HwFlowOn(port_, 230, 26, 0x0A);
  SetFifo(kCom1, true, 0);  // as the door does on a 16550A
  constexpr size_t kTotal = 16 * 1024, kReadPerStep = 8;  // slower than it comes
  std::string pattern;
  for (size_t i = 0; i < kTotal; ++i) pattern.push_back(static_cast<char>(i * 7 + i / 251));
  size_t sent = 0, got = 0, wrong = 0;
  bool held = false;
  for (int step = 0; step < 5000 && got < kTotal; ++step) {
    if (sent < kTotal) {
      ssize_t n = send(far_, pattern.data() + sent, kTotal - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    plat::Idle();
    held = held || port_->rxHeld;
    for (size_t k = 0; k < kReadPerStep && CharReady(port_); ++k) {
      const ByteRead r = GetChar(port_);
      if (!r.status.ok() || r.byte != static_cast<uint8_t>(pattern[got])) ++wrong;
      ++got;
    }
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(got, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(port_->lostCount, 0);
}

// A dial that reaches no answer, with the result each result set gives and
// when it comes: a far end that is not there at once, a busy one as it
// closes, an unanswered one after S7 seconds of ringing.  "At once" is
// within half a second: the command's delay and the echo and result at
// 2400 bit/s.
struct DialFailure {
  const char* name;
  const char* setup;   // commands before the dial
  const char* number;  // 555-1234 has a far end, 555-0000 nobody
  FarModem::Does far;  // what the far end of 555-1234 does
  uint16_t status;
  uint32_t minTicks, maxTicks;  // from the dial to the result
};

class EmulatorDialFailureTest : public EmulatorTest,
                                public ::testing::WithParamInterface<DialFailure> {};

TEST_P(EmulatorDialFailureTest, NeverConnects) {
  const DialFailure& c = GetParam();
  ASSERT_EQ(ExecCommand(modem_, std::string(c.setup) + "\r").code(), 0);
  SetTimeouts(modem_, 1092, 1092);
  FarModem far(listen_, c.far);
  const uint32_t start = plat::Ticks();
  const ComStatus status = ExecCommand(modem_, std::string("ATD") + c.number + "\r");
  const uint32_t took = plat::TicksSince(start);
  EXPECT_EQ(status.code(), c.status) << LastResponse(modem_);
  EXPECT_GE(took, c.minTicks);
  EXPECT_LE(took, c.maxTicks);
  EXPECT_FALSE(Carrier(port_));
  if (c.far == FarModem::kRings && std::string(c.number) == "5551234") {
    ASSERT_GE(far.call, 0) << "the far end was reached";
    EXPECT_TRUE(IdleUntil([&] {
      char b;
      return recv(far.call, &b, 1, MSG_DONTWAIT) == 0;  // the dialler gave up
    }));
    close(far.call);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, EmulatorDialFailureTest,
    ::testing::Values(
        DialFailure{"UnansweredAfterS7", "ATS7=5", "5551234", FarModem::kRings, kComNoAnswer,
                    plat::SecondsToTicks(5), plat::SecondsToTicks(6)},
        DialFailure{"UnansweredWithoutBusyResults", "ATX0S7=3", "5551234", FarModem::kRings,
                    kComNoCarrier, plat::SecondsToTicks(3), plat::SecondsToTicks(4)},
        DialFailure{"NobodyThereAtOnce", "AT", "5550000", FarModem::kRings, kComNoCarrier, 0, 9},
        DialFailure{"FarModemBusy", "AT", "5551234", FarModem::kIsBusy, kComBusy, 0, 9},
        DialFailure{"FarModemBusyWithoutBusyResults", "ATX0", "5551234", FarModem::kIsBusy,
                    kComNoCarrier, 0, 9}),
    [](const ::testing::TestParamInfo<DialFailure>& p) { return p.param.name; });

TEST_F(EmulatorTest, DroppingDtrHangsUp) {
  ASSERT_TRUE(DialOut());
  SetModemLines(port_, false, false);
  EXPECT_TRUE(IdleUntil([&] {
    char b;
    return recv(far_, &b, 1, MSG_DONTWAIT) == 0;  // the call was closed
  }));
  SetModemLines(port_, true, true);
  EXPECT_TRUE(IdleUntil([&] { return !Carrier(port_); }));
}

TEST_F(EmulatorTest, AnIncomingCallRingsAndIsAnswered) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  EXPECT_EQ(GetResponse(modem_, 182).code(), kComRing);
  EXPECT_TRUE(IdleUntil([&] { return RingSeen(port_); }, 200));  // the ring ended
  EXPECT_EQ(Answer(modem_).code(), kComConnect);
  Send(caller, "hi there\r");
  EXPECT_EQ(GetString(port_, "\r", 36).text, "hi there\r");
  close(caller);
}

TEST_F(EmulatorTest, DiallingWhileACallRingsInGivesNoDialTone) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(GetResponse(modem_, 182).code(), kComRing);
  EXPECT_EQ(ExecCommand(modem_, "ATD5551234\r").code(), kComNoDialTone);
  close(caller);
}

TEST_F(EmulatorTest, QuietModeSendsNoResultsAndS0AnswersByItself) {
  EXPECT_EQ(ExecCommand(modem_, "ATQ1\r").code(), kComTimeout);  // not even OK
  EXPECT_EQ(ExecCommand(modem_, "ATQ0S0=1\r").code(), 0);
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  EXPECT_EQ(GetResponse(modem_, 182).code(), kComRing);
  const ComStatus status = GetResponse(modem_, 182);  // answered on the first ring, without ATA
  EXPECT_EQ(status.code(), kComConnect);
  Send(caller, "hello\r");
  EXPECT_EQ(GetString(port_, "\r", 36).text, "hello\r");
  close(caller);
}

TEST_F(EmulatorTest, HangingUpFromCommandStateEndsTheCall) {
  ASSERT_TRUE(DialOut());
  plat::Delay(1100);
  (void)PutString(port_, "+++");
  plat::Delay(1100);
  ASSERT_EQ(GetResponse(modem_, 36).code(), 0);
  EXPECT_EQ(ExecCommand(modem_, "ATH0\r").code(), 0);
  EXPECT_TRUE(IdleUntil([&] { return !Carrier(port_); }));
  FarRead(3);  // the escape went out as data
  EXPECT_TRUE(IdleUntil([&] {
    char b;
    return recv(far_, &b, 1, MSG_DONTWAIT) == 0;  // the call was closed
  }));
}

TEST_F(EmulatorTest, EscapeKeepsTheCallAndOnlineReturns) {
  ASSERT_TRUE(DialOut());
  plat::Delay(1100);
  (void)PutString(port_, "+++");
  plat::Delay(1100);
  EXPECT_EQ(GetResponse(modem_, 36).code(), 0);
  EXPECT_EQ(ExecCommand(modem_, "ATO\r").code(), kComConnect);
  EXPECT_EQ(LastResponse(modem_), "CONNECT 2400");
  EXPECT_EQ(ConnectSpeed(modem_), 2400u);
  FarRead(3);  // the escape went out as data
  (void)PutString(port_, "still here");
  EXPECT_EQ(FarRead(10), "still here");
}

// What BBS packages and terminal programs send in their init strings: a
// modem that lacks a feature takes its command and ignores it.
struct CommandCase {
  const char* name;
  const char* line;
  uint16_t status;
};

class EmulatorCommandTest : public EmulatorTest,
                            public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EmulatorCommandTest, AnswersAsAModemWithoutTheFeature) {
  EXPECT_EQ(ExecCommand(modem_, GetParam().line).code(), GetParam().status) << GetParam().line;
  // The line was taken whole: the modem is ready for the next one.
  EXPECT_EQ(ExecCommand(modem_, "AT\r").code(), kComOk);
}

INSTANTIATE_TEST_SUITE_P(
    InitStrings, EmulatorCommandTest,
    ::testing::Values(
        CommandCase{"WaitForCarrierReport", "ATW2\r", kComOk},
        CommandCase{"ExtendedResultsAndFlow", "AT&B1&H1&R2&A3&M0&N0&T0&Y0\r", kComOk},
        CommandCase{"ErrorControlPercentE", "AT%E0%C0\\N3\r", kComOk},
        CommandCase{"UsRoboticsInit", "AT&F1E1V1Q0X4&C1&D2&H1&R2&B1S0=0\r", kComOk},
        CommandCase{"FlowAndModulationExtended", "AT+IFC=2,2;+MS=V34,1,300,33600\r", kComOk},
        CommandCase{"ExtendedThenBasic", "AT+IFC=2,2;&K3\r", kComOk},
        CommandCase{"ExtendedQueries", "AT+MS?;+IFC=?\r", kComOk},
        CommandCase{"HighRegister", "ATS95=44S255=1\r", kComOk},
        CommandCase{"RegisterPastTheLast", "ATS256=1\r", kComError},
        CommandCase{"RegisterValueTooBig", "ATS40=256\r", kComError},
        CommandCase{"UnknownExtended", "AT+FOO=1\r", kComError},
        CommandCase{"UnknownAmpersand", "AT&J1\r", kComError}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return p.param.name; });

TEST_F(EmulatorTest, EveryRegisterIsStoredAndReadBack) {
  for (const char* reg : {"0", "39", "40", "99", "202", "255"}) {
    (void)ExecCommand(modem_, std::string("ATS") + reg + "=123S" + reg + "?\r");
    EXPECT_EQ(LastResponse(modem_), "123") << "S" << reg;
    EXPECT_EQ(GetResponse(modem_, 36).code(), kComOk) << "S" << reg;
  }
  (void)ExecCommand(modem_, "ATZS99?\r");  // a reset clears it
  EXPECT_EQ(LastResponse(modem_), "000");
}

// Dialling HOST:PORT itself, as hobbyist virtual modems do, once asked for.
class DirectDialTest : public EmulatorTest {
 protected:
  std::string MoreOptions() const override { return ",direct"; }
};

// A service, not a modem: on line as soon as it takes the connection.
TEST_F(DirectDialTest, AnAddressNotInThePhoneBookIsDialledDirectly) {
  ASSERT_TRUE(DialOut("ATDT127.0.0.1:" + std::to_string(farPort_) + "\r", false));
  EXPECT_EQ(ConnectSpeed(modem_), 2400u);
  (void)PutString(port_, "direct");
  EXPECT_EQ(FarRead(6), "direct");
}

// Without the option an address is a number like any other: the door dials
// what a caller's user record says, and that must not reach any host.
TEST_F(EmulatorTest, AnAddressIsNotDialledUnlessAskedFor) {
  EXPECT_EQ(ExecCommand(modem_, "ATDT127.0.0.1:" + std::to_string(farPort_) + "\r").code(), kComNoAnswer);
  EXPECT_LT(accept(listen_, nullptr, nullptr), 0);  // nothing connected
}

TEST_F(DirectDialTest, ADialStringThatIsNoAddressIsNotAnswered) {
  for (const char* dial : {"ATDT127.0.0.1\r", "ATDT127.0.0.1:0\r", "ATDT a b:23\r",
                           "ATDT127.0.0.1:23;H\r", "ATDT/tmp/x:23\r"}) {
    EXPECT_EQ(ExecCommand(modem_, dial).code(), kComNoAnswer) << dial;
  }
}

// A caller with a telnet client: the modem negotiates, removes the
// client's commands from the data, and doubles FFh toward it.
class TelnetEmulatorTest : public EmulatorTest {
 protected:
  std::string MoreOptions() const override { return ",telnet"; }
};

TEST_F(TelnetEmulatorTest, ACallerWithATelnetClientGetsCleanData) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(GetResponse(modem_, 182).code(), kComRing);
  ASSERT_EQ(Answer(modem_).code(), kComConnect);
  std::string offer;
  IdleUntil([&] {
    offer += ReadSome(caller);
    return offer.size() >= 17;
  });
  EXPECT_EQ(offer, kTelnetAnswerSignal + std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03"
                                               "\xFF\xFB\x00\xFF\xFD\x00", 15))
      << "the answer, then the negotiation";
  // The client agrees to binary and SGA, asks for a terminal type, and
  // types a line with a doubled FFh and a CR NUL.
  Send(caller, std::string("\xFF\xFD\x01\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x18", 12) +
                   "hi\xFF\xFF" + std::string("\xFF\xFA\x18\x00VT100\xFF\xF0", 11) + "!\r");
  EXPECT_EQ(GetString(port_, "\r", 36).text, "hi\xFF!\r");
  std::string replies;
  IdleUntil([&] {
    replies += ReadSome(caller);
    return replies.size() >= 3;
  });
  EXPECT_EQ(replies, "\xFF\xFC\x18");  // terminal type refused, nothing else said
  (void)PutString(port_, "a\xFFz");
  std::string got;
  IdleUntil([&] {
    got += ReadSome(caller);
    return got.size() >= 4;
  });
  EXPECT_EQ(got, "a\xFF\xFFz");
  close(caller);
}

TEST_F(TelnetEmulatorTest, ACrNulFromAClientWithoutBinaryIsACr) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  (void)GetResponse(modem_, 182);
  ASSERT_EQ(Answer(modem_).code(), kComConnect);
  Send(caller, std::string("\xFF\xFE\x00\xFF\xFC\x00", 6) + std::string("ok\r\0", 4) + "next\r");
  EXPECT_EQ(GetString(port_, "\r", 36).text, "ok\r");
  EXPECT_EQ(GetString(port_, "\r", 36).text, "next\r");
  close(caller);
}

// The emulator on its own, as rbmodem drives it: each call event is one
// line of its event log.
TEST(EmulatorEventLog, EachCallEventIsLogged) {
  plat::SimClock clock{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  plat::Clock* old = plat::SetClock(&clock);
  uint16_t farPort = 0;
  int listener = ListenLoopback(&farPort);
  std::string book = std::string(::testing::TempDir()) + "/eventbook." + std::to_string(getpid());
  std::ofstream(book) << "5551234 127.0.0.1:" << farPort << "\n";
  plat::line::ModemOptions options;
  options.listen = "127.0.0.1:0";
  options.phonebook = book;
  plat::line::ModemEmulator modem(options);
  std::string error;
  ASSERT_TRUE(modem.Start(&error)) << error;
  std::vector<std::string> log;
  modem.SetEventLog([&](const std::string& line) { log.push_back(line); });
  auto type = [&](const std::string& s) {
    modem.FromTerminal(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  FarModem far(listener, FarModem::kAnswers);
  auto runUntil = [&](auto cond) {
    for (int i = 0; i < 400 && !cond(); ++i) {
      modem.Poll();
      uint8_t sink[256];
      while (modem.ToTerminal(sink, sizeof sink) > 0) {
      }
      plat::Idle();
    }
    return cond();
  };
  int caller = ConnectLoopback(modem.ListenPort());
  ASSERT_TRUE(runUntil([&] { return !log.empty(); }));
  type("ATA\r");
  ASSERT_TRUE(modem.InCall());
  close(caller);
  ASSERT_TRUE(runUntil([&] { return !modem.InCall(); }));
  type("ATDT555-1234\r");
  ASSERT_TRUE(runUntil([&] { return modem.InCall(); }));
  type("ATH\r");  // still on line: typed as data, then a hang-up by DTR
  modem.SetDtr(false);
  ASSERT_FALSE(modem.InCall());
  std::vector<std::string> expected = {
      "ring: call from 127.0.0.1:", "answer call from 127.0.0.1:", "connect 2400 with 127.0.0.1:",
      "hang-up (the far end hung up)", "dial T555-1234 at 127.0.0.1:" + std::to_string(farPort),
      "ringing at the far end", "connect 2400 with 127.0.0.1:" + std::to_string(farPort),
      "hang-up (DTR dropped)"};
  ASSERT_EQ(log.size(), expected.size()) << ::testing::PrintToString(log);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log[i].rfind(expected[i], 0), 0u) << log[i];
  }
  if (far.call >= 0) close(far.call);
  close(listener);
  std::remove(book.c_str());
  plat::SetClock(old);
}

// Two emulators, as two rbmodems: A dials B's number.  The call connects
// only once B answers; what each terminal sees is collected as it comes.
class TwoModems : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = plat::SetClock(&clock_);
    for (auto* m : {&a_, &b_}) {
      std::string error;
      ASSERT_TRUE(m->Start(&error)) << error;
    }
    std::ofstream(book_) << "555-0100 127.0.0.1:" << b_.ListenPort() << "\n";
    b_.SetEventLog([this](const std::string& e) { bLog_.push_back(e); });
  }
  void TearDown() override {
    plat::SetClock(old_);
    std::remove(book_.c_str());
  }
  static plat::line::ModemOptions Options(const std::string& book) {
    std::ofstream(book) << "";  // there when the modem starts; filled in by SetUp
    plat::line::ModemOptions o;
    o.listen = "127.0.0.1:0";
    o.phonebook = book;
    return o;
  }
  static void Type(plat::line::ModemEmulator& m, const std::string& s) {
    m.FromTerminal(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // One round: both modems polled and their output collected, B typing ATA
  // at its first RING when bAnswers is set; then the clock moves a tick.
  void Round() {
    for (auto [m, seen] : {std::pair{&a_, &aSeen_}, std::pair{&b_, &bSeen_}}) {
      m->Poll();
      uint8_t buf[256];
      for (size_t n; (n = m->ToTerminal(buf, sizeof buf)) > 0;) {
        seen->append(reinterpret_cast<char*>(buf), n);
      }
    }
    if (bAnswers && bSeen_.find("RING") != std::string::npos) {
      Type(b_, "ATA\r");
      bAnswers = false;
    }
    plat::Idle();
  }
  // Rounds until done() holds, for at most `seconds` of the clock.
  template <typename Cond>
  bool RunUntil(Cond done, uint32_t seconds) {
    const uint32_t start = plat::Ticks();
    while (!done()) {
      if (plat::TicksSince(start) > plat::SecondsToTicks(seconds)) return false;
      Round();
    }
    return true;
  }
  static auto Has(const std::string& seen, std::string text, size_t from = 0) {
    return [&seen, text, from] { return seen.find(text, from) != std::string::npos; };
  }

  plat::SimClock clock_{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  plat::Clock* old_ = nullptr;
  std::string book_ = std::string(::testing::TempDir()) + "/twomodems." + std::to_string(getpid());
  plat::line::ModemEmulator a_{Options(book_)}, b_{Options(book_)};
  std::string aSeen_, bSeen_;
  std::vector<std::string> bLog_;
  bool bAnswers = false;
};

TEST_F(TwoModems, ADialConnectsOnlyOnceTheFarModemAnswers) {
  struct Case {
    const char* name;
    const char* bSetup;  // B's commands before the call
    bool bTypesAta;
  } const kCases[] = {{"ATA at the first RING", "", true}, {"S0=1", "ATS0=1\r", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Type(b_, c.bSetup);
    const size_t from = aSeen_.size(), bFrom = bSeen_.size();
    bAnswers = c.bTypesAta;
    Type(a_, "ATDT555-0100\r");
    ASSERT_TRUE(RunUntil(Has(aSeen_, "CONNECT 2400\r\n", from), 60)) << aSeen_;
    EXPECT_NE(bSeen_.find("RING", bFrom), std::string::npos) << "B rang before A connected";
    EXPECT_TRUE(a_.InCall() && b_.InCall());
    Type(a_, "hello");
    EXPECT_TRUE(RunUntil(Has(bSeen_, "CONNECT 2400\r\nhello", bFrom), 2)) << bSeen_;
    Type(b_, "hi");
    EXPECT_TRUE(RunUntil(Has(aSeen_, "CONNECT 2400\r\nhi", from), 2))
        << "no answer signal among the data: " << aSeen_;
    a_.SetDtr(false);
    a_.SetDtr(true);
    EXPECT_TRUE(RunUntil([&] { return !b_.InCall(); }, 2)) << "A's hang-up ends B's call";
    Type(b_, "ATZ\r");
  }
}

TEST_F(TwoModems, AnUnansweredDialEndsAfterS7AndNeverConnects) {
  Type(a_, "ATS7=8\r");
  const uint32_t start = plat::Ticks();
  Type(a_, "ATDT555-0100\r");
  ASSERT_TRUE(RunUntil(Has(aSeen_, "NO ANSWER"), 30)) << aSeen_;
  EXPECT_GE(plat::TicksSince(start), plat::SecondsToTicks(8));
  EXPECT_LE(plat::TicksSince(start), plat::SecondsToTicks(9));
  EXPECT_EQ(aSeen_.find("CONNECT"), std::string::npos) << aSeen_;
  EXPECT_NE(bSeen_.find("RING"), std::string::npos);
  EXPECT_TRUE(RunUntil([&] { return bLog_.back() == "ringing ended: the caller hung up"; }, 2));
  EXPECT_FALSE(b_.InCall());
}

TEST_F(TwoModems, AFarModemInACallIsBusy) {
  Type(b_, "ATS0=1\r");
  int other = ConnectLoopback(b_.ListenPort());  // B takes another call first
  ASSERT_GE(other, 0);
  ASSERT_TRUE(RunUntil([&] { return b_.InCall(); }, 10));
  Type(a_, "ATDT555-0100\r");
  ASSERT_TRUE(RunUntil(Has(aSeen_, "BUSY"), 5)) << aSeen_;
  EXPECT_EQ(aSeen_.find("CONNECT"), std::string::npos) << aSeen_;
  EXPECT_TRUE(b_.InCall()) << "B kept its call";
  close(other);
}

TEST(EmulatorOptions, AMissingPhoneBookOrABadSpeedIsRefused) {
  std::string error;
  EXPECT_EQ(plat::line::OpenModemLine("phonebook=/nonexistent/phones", &error), nullptr);
  EXPECT_EQ(error, "phone book /nonexistent/phones: No such file or directory");
  for (const char* bad : {"speed=abc", "speed=", "speed=0", "speed=12x", "speed=99999999999",
                          "telnet=1", "direct=yes", "colour=blue"}) {
    error.clear();
    EXPECT_EQ(plat::line::OpenModemLine(bad, &error), nullptr) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace rbtest
