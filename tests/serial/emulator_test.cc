// The door's serial layer against the built-in modem emulator, with the far
// end of each call played here over loopback TCP, on the simulated clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "door/serial/comstatus.h"
#include "door/serial/hayes_modem.h"
#include "door/serial/uartport.h"
#include "platform/clock.h"
#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"
#include "tests/serial/tcp_peer.h"

namespace serial_test {
namespace {

using namespace door;

constexpr uint16_t kCom1 = 0x3F8;

class EmulatorTest : public ::testing::Test {
 protected:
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
        "listen=127.0.0.1:" + std::to_string(modemPort_) + ",phonebook=" + book_, &error);
    ASSERT_NE(line, nullptr) << error;
    plat::pc::InstallUart(kCom1, 4, plat::pc::UartType::k16550A, std::move(line));
    port_ = OPENPORT(0, kCom1, 4, 0x0C, 2400, 0, 8, 1, 256, 256, 0x0047);
    ASSERT_NE(port_, nullptr);
    modem_ = MODEMINIT(port_);
  }
  void TearDown() override {
    if (far_ >= 0) close(far_);
    close(listen_);
    MODEMDONE(modem_);
    CLOSEPORT(port_);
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
  bool DialOut() {
    SETTIMEOUTS(modem_, 182, 182);
    EXECCOMMAND(modem_, "ATDT555-1234\r");
    far_ = -1;
    IdleUntil([&] { return (far_ = accept(listen_, nullptr, nullptr)) >= 0; });
    return COMSTATUS == kComConnect && far_ >= 0;
  }

  plat::SimClock clock_{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  plat::Clock* old_ = nullptr;
  int listen_ = -1, far_ = -1;
  uint16_t farPort_ = 0, modemPort_ = 0;
  std::string book_;
  UARTPORT* port_ = nullptr;
  HAYESMODEM* modem_ = nullptr;
};

TEST_F(EmulatorTest, CommandsEchoAndAnswerVerballyOrInDigits) {
  EXECCOMMAND(modem_, "ATZ\r");
  EXPECT_EQ(COMSTATUS, 0);
  EXPECT_EQ(LASTRESPONSE(modem_), "OK");
  EXECCOMMAND(modem_, "ATJ\r");
  EXPECT_EQ(COMSTATUS, kComError);
  EXECCOMMAND(modem_, "ATE0V0\r");
  EXPECT_EQ(COMSTATUS, 0);
  EXPECT_EQ(LASTCODE(modem_), 0);
  EXECCOMMAND(modem_, "ATD5559999\r");  // not in the phone book
  EXPECT_EQ(COMSTATUS, kComNoAnswer);
  EXPECT_EQ(LASTCODE(modem_), 8);
}

TEST_F(EmulatorTest, DialOutConnectsCarriesDataAndSeesTheFarEndGo) {
  ASSERT_TRUE(DialOut());
  EXPECT_EQ(CONNECTSPEED(modem_), 2400u);
  EXPECT_TRUE(IdleUntil([&] { return CARRIER(port_); }));
  PUTSTRING(port_, "hello\xFF");
  EXPECT_EQ(FarRead(6), "hello\xFF");
  Send(far_, "password\r");
  std::string got = GETSTRING(port_, "\r", 36);
  EXPECT_EQ(got, "password\r");
  close(far_);
  far_ = -1;
  GETRESPONSE(modem_, 36);
  EXPECT_EQ(COMSTATUS, kComNoCarrier);
  EXPECT_FALSE(CARRIER(port_));
}

// A far end that sends far more than the door reads: the modem holds it
// back while the door's RTS is down, and every byte arrives once, in order.
TEST_F(EmulatorTest, AFloodFromTheFarEndIsHeldBackByRtsAndNothingIsLost) {
  ASSERT_TRUE(DialOut());
  HWFLOWON(port_, 230, 26, 0x0A);
  SETFIFO(kCom1, true, 0);  // as the door does on a 16550A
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
    for (size_t k = 0; k < kReadPerStep && CHARREADY(port_); ++k) {
      uint8_t b = GETCHAR(port_);
      if (COMSTATUS != 0 || b != static_cast<uint8_t>(pattern[got])) ++wrong;
      ++got;
    }
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(got, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(port_->lostCount, 0);
}

TEST_F(EmulatorTest, ARefusedNumberIsBusy) {
  EXECCOMMAND(modem_, "ATD5550000\r");
  EXPECT_EQ(COMSTATUS, kComBusy);
}

TEST_F(EmulatorTest, DroppingDtrHangsUp) {
  ASSERT_TRUE(DialOut());
  SETMODEMLINES(port_, false, false);
  EXPECT_TRUE(IdleUntil([&] {
    char b;
    return recv(far_, &b, 1, MSG_DONTWAIT) == 0;  // the call was closed
  }));
  SETMODEMLINES(port_, true, true);
  EXPECT_TRUE(IdleUntil([&] { return !CARRIER(port_); }));
}

TEST_F(EmulatorTest, AnIncomingCallRingsAndIsAnswered) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  GETRESPONSE(modem_, 182);
  EXPECT_EQ(COMSTATUS, kComRing);
  EXPECT_TRUE(IdleUntil([&] { return RINGSEEN(port_); }, 200));  // the ring ended
  ANSWER(modem_);
  EXPECT_EQ(COMSTATUS, kComConnect);
  Send(caller, "hi there\r");
  EXPECT_EQ(GETSTRING(port_, "\r", 36), "hi there\r");
  close(caller);
}

TEST_F(EmulatorTest, DiallingWhileACallRingsInGivesNoDialTone) {
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  GETRESPONSE(modem_, 182);
  ASSERT_EQ(COMSTATUS, kComRing);
  EXECCOMMAND(modem_, "ATD5551234\r");
  EXPECT_EQ(COMSTATUS, kComNoDialTone);
  close(caller);
}

TEST_F(EmulatorTest, QuietModeSendsNoResultsAndS0AnswersByItself) {
  EXECCOMMAND(modem_, "ATQ1\r");
  EXPECT_EQ(COMSTATUS, kComTimeout);  // not even OK
  EXECCOMMAND(modem_, "ATQ0S0=1\r");
  EXPECT_EQ(COMSTATUS, 0);
  int caller = ConnectLoopback(modemPort_);
  ASSERT_GE(caller, 0);
  GETRESPONSE(modem_, 182);
  EXPECT_EQ(COMSTATUS, kComRing);
  GETRESPONSE(modem_, 182);  // answered on the first ring, without ATA
  EXPECT_EQ(COMSTATUS, kComConnect);
  Send(caller, "hello\r");
  EXPECT_EQ(GETSTRING(port_, "\r", 36), "hello\r");
  close(caller);
}

TEST_F(EmulatorTest, HangingUpFromCommandStateEndsTheCall) {
  ASSERT_TRUE(DialOut());
  plat::Delay(1100);
  PUTSTRING(port_, "+++");
  plat::Delay(1100);
  GETRESPONSE(modem_, 36);
  ASSERT_EQ(COMSTATUS, 0);
  EXECCOMMAND(modem_, "ATH0\r");
  EXPECT_EQ(COMSTATUS, 0);
  EXPECT_TRUE(IdleUntil([&] { return !CARRIER(port_); }));
  FarRead(3);  // the escape went out as data
  EXPECT_TRUE(IdleUntil([&] {
    char b;
    return recv(far_, &b, 1, MSG_DONTWAIT) == 0;  // the call was closed
  }));
}

TEST_F(EmulatorTest, EscapeKeepsTheCallAndOnlineReturns) {
  ASSERT_TRUE(DialOut());
  plat::Delay(1100);
  PUTSTRING(port_, "+++");
  plat::Delay(1100);
  GETRESPONSE(modem_, 36);
  EXPECT_EQ(COMSTATUS, 0);
  EXECCOMMAND(modem_, "ATO\r");
  EXPECT_EQ(COMSTATUS, kComConnect);
  FarRead(3);  // the escape went out as data
  PUTSTRING(port_, "still here");
  EXPECT_EQ(FarRead(10), "still here");
}

}  // namespace
}  // namespace serial_test
