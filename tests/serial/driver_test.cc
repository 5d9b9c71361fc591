// The serial driver on an emulated UART.
#include <gtest/gtest.h>
#include <unistd.h>

#include "serial/comstatus.h"
#include "serial/tick_timer.h"
#include "serial/uartport.h"
#include "platform/pc/cpu.h"
#include "platform/process.h"
#include "tests/serial/serial_fixture.h"

namespace rbtest {
namespace {

using namespace serial;

// Both sizes are accepted from 10 to 65521 inclusive: 9 and 65522 give 8901 whichever buffer they
// are asked for. A port that does open is owned by the local result and closes at the end of its
// loop pass, so the next case can open port 0 again.
TEST_F(SerialFixture, BufferSizesOutsideTheRangeAreRefused) {
  struct Case {
    uint16_t in, out, status;
  } cases[] = {{9, 256, 8901}, {65522, 256, 8901}, {256, 9, 8901},
               {256, 65522, 8901}, {10, 10, 0}, {65521, 65521, 0}};
  for (const Case& c : cases) {
    const PortOpen opened =
        OpenPort(0, kCom1, kIrq4, kVector4, 2400, 0, 8, 1, c.in, c.out, kDoorOptions);
    EXPECT_EQ(opened.status.code(), c.status) << c.in << "/" << c.out;
    EXPECT_EQ(opened.port != nullptr, c.status == 0);
  }
}

// A failed open must not leave an interrupt handler hooked, so the vector is checked as well as
// the status.
TEST_F(SerialFixture, NoUartAtTheBaseGives8906AndLeavesNoVector) {
  const PortOpen opened = OpenPort(1, 0x2F0, 3, 0x0B, 2400, 0, 8, 1, 256, 256, kDoorOptions);
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.status.code(), kComNoUart);
  EXPECT_EQ(plat::pc::GetVector(0x0B), nullptr);
}

TEST_F(SerialFixture, AFifthPortIsRefusedWhileFourAreOpen) {
  const uint16_t bases[] = {0x2F8, 0x3E8, 0x2E8, 0x200};
  for (uint16_t b : bases) {
    // Base 0x200 gets a UART too, so the fifth open is refused for want of a slot and not for
    // missing hardware.
    plat::pc::InstallUart(b, 5, plat::pc::UartType::k16450, nullptr);
  }
  // The ports share vector 0x0D, and each open saves the handler it found there. Closing must
  // therefore run last to first: each close then puts back its predecessor's handler, and the
  // first puts back the empty vector.
  std::vector<PortOwner> open;
  for (int i = 0; i < 5; ++i) {
    uint16_t base = i == 0 ? kCom1 : bases[i - 1];
    PortOpen opened = OpenPort(static_cast<uint8_t>(i), base, 5, 0x0D, 2400, 0, 8, 1, 64, 64,
                               kDoorOptions);
    if (i < 4) {
      ASSERT_NE(opened.port, nullptr) << i;
      open.push_back(std::move(opened.port));
    } else {
      EXPECT_EQ(opened.port, nullptr);
      EXPECT_EQ(opened.status.code(), kComNoSlot);
    }
  }
  while (!open.empty()) open.pop_back();  // closed in the reverse order
  EXPECT_EQ(plat::pc::GetVector(0x0D), nullptr);  // the first saved vector is back
}

TEST_F(SerialFixture, BytesTravelBothWays) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(PutString(port_, "ATZ\r").code(), 0);
  Run();
  EXPECT_EQ(line_->sent, "ATZ\r");
  EXPECT_EQ(OutBuffUsed(port_), 0);
  line_->Feed("OK\r\n");
  Run();
  EXPECT_EQ(InBuffUsed(port_), 4);
  EXPECT_EQ(GetString(port_, "\n", 18).text, "OK\r\n");  // option 02h keeps the LF
  const ByteRead none = GetChar(port_);
  // 0xFF can also be a received byte, so a caller has to look at the status to tell an empty
  // buffer from data.
  EXPECT_EQ(none.byte, 0xFF);
  EXPECT_EQ(none.status.code(), kComNoChar);
}

TEST_F(SerialFixture, OpenRaisesDtrAndRtsAndCloseLeavesThemRaised) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(line_->dtr);
  EXPECT_TRUE(line_->rts);
  EXPECT_NE(plat::pc::GetVector(kVector4), nullptr);
  Close();
  EXPECT_TRUE(line_->dtr);
  EXPECT_TRUE(line_->rts);
  EXPECT_EQ(plat::pc::GetVector(kVector4), nullptr);
  EXPECT_EQ(plat::pc::PortIn(kCom1 + 4) & 0x08, 0);  // OUT2 cleared
  EXPECT_NE(plat::pc::PortIn(0x21) & 0x10, 0);       // IRQ 4 masked again
}

// The exit chain closes a port left open: the vector is back and the IRQ
// masked by the time the procedures installed before it run.  The child
// starts afresh ("threadsafe" style), so the driver's exit procedure is
// installed by this test's open and not by an earlier test's.
TEST_F(SerialFixture, TheExitChainClosesAnOpenPort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::AddExitProc([] {
          bool closed = plat::pc::GetVector(kVector4) == nullptr &&
                        (plat::pc::PortIn(0x21) & 0x10) != 0;
          // Code 7 needs both the empty vector and the masked IRQ; 8 makes the death test fail.
          // _exit ends the child at once, from inside the exit chain.
          _exit(closed ? 7 : 8);
        });
        Open();
        plat::ProgramExit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

// IRQ 10 sits on the second controller, cascaded on the first's IRQ 2: both
// are unmasked at open, each byte's interrupt is acknowledged at both (one
// missing end-of-interrupt would stop delivery after the first byte), and
// close masks the line again.
TEST_F(SerialFixture, AnIrqOnTheSecondControllerComesThroughTheCascade) {
  constexpr uint16_t kBase = 0x2E8;
  constexpr uint8_t kIrq10 = 10, kVector10 = 0x72;
  auto owned = std::make_unique<FakeLine>();
  // The raw pointer is taken before ownership of the line moves to the emulated UART; the test
  // feeds the line through it.
  FakeLine* far = owned.get();
  plat::pc::InstallUart(kBase, kIrq10, plat::pc::UartType::k16450, std::move(owned));
  PortOwner port = OpenPort(3, kBase, kIrq10, kVector10, 2400, 0, 8, 1, 64, 64, kDoorOptions).port;
  UartPort* p = port.get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->options & kOptSecondPic, kOptSecondPic);
  // IRQ 10 is input 2 of the second controller (10 - 8), hence mask bit 0x04 at 0xA1. The cascade
  // is input 2 of the first, hence the same bit at 0x21. A clear bit means unmasked.
  EXPECT_EQ(plat::pc::PortIn(0xA1) & 0x04, 0);  // IRQ 10
  EXPECT_EQ(plat::pc::PortIn(0x21) & 0x04, 0);  // the cascade
  far->Feed("one byte per interrupt");
  // The count is bounded so that stalled delivery ends in a failed comparison below instead of a
  // hang. The extra wait after the loop gives the last byte time to reach the buffer.
  for (int i = 0; i < 100 && far->Pending() > 0; ++i) plat::Idle();
  plat::Idle();
  EXPECT_EQ(GetString(p, "\r", 0).text, "one byte per interrupt");
  port.reset();
  EXPECT_NE(plat::pc::PortIn(0xA1) & 0x04, 0);
  EXPECT_EQ(plat::pc::GetVector(kVector10), nullptr);
}

TEST_F(SerialFixture, CloseWithOption20hDropsTheLines) {
  // 0x0060 includes option bit 20h, which makes the close drop DTR and RTS.
  ASSERT_NE(Hold(OpenPort(0, kCom1, kIrq4, kVector4, 2400, 0, 8, 1, 64, 64, 0x0060)), nullptr);
  Close();
  EXPECT_FALSE(line_->dtr);
  EXPECT_FALSE(line_->rts);
}

TEST_F(SerialFixture, BaudZeroKeepsTheDivisorAndChangesOnlyTheFraming) {
  ASSERT_NE(Open(256, 256, 9600), nullptr);
  EXPECT_EQ(line_->framing.baud, 9600u);
  EXPECT_EQ(SetLine(port_, 0, kParityEven, 7, 2).code(), 0);
  EXPECT_EQ(line_->framing.baud, 9600u);
  EXPECT_EQ(line_->framing.dataBits, 7);
  EXPECT_EQ(line_->framing.parity, plat::line::Parity::kEven);
  EXPECT_EQ(line_->framing.stopBits, 2);
  // 109 and 115201 are refused, and the refusal leaves the line at the 9600 baud it had.
  EXPECT_EQ(SetLine(port_, 109, 0, 8, 1).code(), kComBadBaud);
  EXPECT_EQ(SetLine(port_, 115201, 0, 8, 1).code(), kComBadBaud);
  EXPECT_EQ(line_->framing.baud, 9600u);
}

TEST_F(SerialFixture, ABadBaudAtOpenLeavesNoPort) {
  const PortOpen opened = OpenPort(0, kCom1, kIrq4, kVector4, 50, 0, 8, 1, 64, 64, kDoorOptions);
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.status.code(), kComBadBaud);
  EXPECT_EQ(plat::pc::GetVector(kVector4), nullptr);
  EXPECT_NE(Open(), nullptr);  // the slot was given back
}

TEST_F(SerialFixture, RtsDropsAtTheOffLevelAndRisesBelowTheOnLevel) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(HwFlowOn(port_, 230, 26, 0x0A).code(), 0);
  std::string data;
  // The pattern repeats after 64 different characters, so a lost or swapped byte shows up in the
  // final comparison. The codes run from 48 to 111, clear of the control characters.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>('0' + i % 64));
  // The off level is compared with what is buffered when a byte arrives, before that byte is
  // counted. Byte 230 finds 229 and leaves RTS up; byte 231 finds 230 and drops it.
  line_->Feed(data.substr(0, 230));
  Run(4);
  EXPECT_EQ(InBuffUsed(port_), 230);
  EXPECT_TRUE(line_->rts);  // the next arrival finds 230 buffered
  line_->Feed(data.substr(230));
  Run(4);
  EXPECT_FALSE(line_->rts);
  EXPECT_LE(InBuffUsed(port_), 232);  // what the UART already held
  std::string got;
  while (InBuffUsed(port_) > 26) got.push_back(static_cast<char>(GetChar(port_).byte));
  // Reading down to exactly 26 is not enough to raise RTS: the count has to fall below the on
  // level, which the next read does by leaving 25.
  EXPECT_FALSE(line_->rts);
  got.push_back(static_cast<char>(GetChar(port_).byte));  // 25 left
  EXPECT_TRUE(line_->rts);
  for (int i = 0; i < 20 && got.size() < data.size(); ++i) {
    Run();
    while (CharReady(port_)) got.push_back(static_cast<char>(GetChar(port_).byte));
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(port_->lostCount, 0);
}

TEST_F(SerialFixture, TransmitWaitsForCts) {
  ASSERT_NE(Open(), nullptr);
  (void)HwFlowOn(port_, 230, 26, 0x0A);
  line_->inputs.cts = false;
  // The driver has to notice the lost CTS before anything is queued, or the first byte could
  // already be on its way out.
  Run();
  (void)PutString(port_, "HELLO");
  Run(3);
  EXPECT_EQ(line_->sent, "");
  EXPECT_EQ(port_->txBlocked, kTxHeldByHardware);
  line_->inputs.cts = true;
  Run(3);
  EXPECT_EQ(line_->sent, "HELLO");
}

TEST_F(SerialFixture, AByteArrivingWithAFullBufferIsDroppedAndReportedOnce) {
  ASSERT_NE(Open(10, 10), nullptr);
  // The far end ignores RTS here, so the eleventh byte arrives although the buffer of 10 is full.
  // X is dropped, and the ten bytes already stored stay intact.
  line_->honourRts = false;
  line_->Feed("0123456789X");
  Run(3);
  EXPECT_EQ(InBuffUsed(port_), 10);
  EXPECT_EQ(port_->lostCount, 1);
  const ByteRead first = GetChar(port_);
  EXPECT_EQ(first.byte, '0');
  // The overflow is reported along with a valid byte, so a nonzero status does not mean that
  // nothing was read. Reading it clears the report, and the second read gives 0.
  EXPECT_EQ(first.status.code(), kComBufferFull);
  const ByteRead second = GetChar(port_);
  EXPECT_EQ(second.byte, '1');
  EXPECT_EQ(second.status.code(), 0);
}

// A far end that takes nothing for the next few waits: the byte in THR
// stays there meanwhile.
class BackedUpLine final : public plat::WaitSource {
 public:
  BackedUpLine() { plat::AddWaitSource(this); }
  ~BackedUpLine() override { plat::RemoveWaitSource(this); }
  void Poll() override { ++waits; }
  // With releaseAt at 0 the line takes bytes from the start; a test sets it to a later count of
  // waits to hold them back.
  bool Takes() const { return waits >= releaseAt; }
  int waits = 0;
  int releaseAt = 0;
};

// XON written while THR still holds a byte waits for THR to empty, also
// when midnight passes during that wait; giving up at the wrap would write
// XON over the waiting byte.
TEST_F(SerialFixture, AByteWaitingInThrSurvivesAnXonWrittenAcrossMidnight) {
  plat::SimClock clock{plat::DateTime{1996, 5, 1, 3, 23, 59, 58, 0}};
  plat::SetClock(&clock);
  // Puts the fixture's clock back on every way out, including a failed ASSERT, which returns
  // early. Being declared after the local clock, it is destroyed first, so the installed clock
  // never outlives its object.
  struct Back {
    plat::Clock* to;
    ~Back() { plat::SetClock(to); }
  } back{&clock_};
  BackedUpLine far;
  line_->honourRts = false;
  ASSERT_NE(Open(64, 64), nullptr);
  (void)SwFlowOn(port_, 20, 10);
  // The 21st byte finds 20 buffered, the off level, and that triggers the XOFF.
  line_->Feed(std::string(21, 'z'));
  Run(3);
  ASSERT_EQ(line_->sent, "\x13");  // XOFF went out
  while (plat::Ticks() != plat::kTicksPerDay - 2) plat::Idle();
  line_->refuse = [&] { return !far.Takes(); };
  far.releaseAt = far.waits + 5;  // takes again three ticks after midnight
  (void)PutChar(port_, 'a');
  // Emptying the buffer takes it below the on level, so XON is due while 'a' still sits in THR.
  // The wait for THR starts two ticks before midnight and ends after the wrap.
  FlushIn(port_);
  Run(8);
  // The literal is split because a hex escape takes every hex digit that follows: "\x13a" would be
  // read as one escape and not as XOFF and then 'a'.
  EXPECT_EQ(line_->sent, "\x13" "a" "\x11");
  Close();  // on this test's clock
}

TEST_F(SerialFixture, PutcharRefusesAFullTransmitBuffer) {
  ASSERT_NE(Open(16, 10), nullptr);
  line_->inputs.cts = false;
  (void)HwFlowOn(port_, 16, 10, 0x08);
  Run();
  ComStatus last;
  // With CTS down nothing moves on to the UART, so the ten bytes fill the transmit buffer exactly
  // and the eleventh is refused. For the same reason the drain below can only time out.
  for (int i = 0; i < 10; ++i) last = PutChar(port_, 'x');
  EXPECT_EQ(last.code(), 0);
  EXPECT_FALSE(TransReady(port_));
  EXPECT_EQ(PutChar(port_, 'y').code(), kComBufferFull);
  EXPECT_EQ(DrainOut(port_, 5).code(), kComTimeout);
}

TEST_F(SerialFixture, FlowThresholdsAreChecked) {
  ASSERT_NE(Open(), nullptr);
  struct Case {
    uint16_t off, on;
    uint8_t flow;
    uint16_t status;
  } cases[] = {{9, 9, 0x0A, 18901}, {257, 26, 0x0A, 18901}, {100, 101, 0x0A, 18901},
               {230, 9, 0x0A, 18901}, {230, 26, 0, 18904}, {256, 10, 0x0A, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(HwFlowOn(port_, c.off, c.on, c.flow).code(), c.status) << c.off << " " << c.on;
  }
}

TEST_F(SerialFixture, CarrierAndRingFollowTheModemLines) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(Carrier(port_));
  line_->inputs.dcd = false;
  Run();
  EXPECT_FALSE(Carrier(port_));
  EXPECT_FALSE(RingSeen(port_));
  line_->inputs.ri = true;
  Run();
  // A ring counts when RI falls again, not when it rises, so nothing is reported while the line is
  // still up.
  EXPECT_FALSE(RingSeen(port_));
  line_->inputs.ri = false;  // the ring ended
  Run();
  EXPECT_TRUE(RingSeen(port_));
  EXPECT_FALSE(RingSeen(port_));  // reading cleared it
}

TEST_F(SerialFixture, SoftwareFlowHoldsAndReleases) {
  ASSERT_NE(Open(64, 64), nullptr);
  (void)SwFlowOn(port_, 20, 10);
  line_->Feed("\x13");
  Run();
  (void)PutString(port_, "abc");
  Run(2);
  EXPECT_EQ(line_->sent, "");
  line_->Feed("\x11");
  Run(2);
  EXPECT_EQ(line_->sent, "abc");
  line_->Feed(std::string(21, 'z'));
  Run(3);
  EXPECT_EQ(line_->sent, "abc\x13");
  // The XON is written inside this call: the next line finds it sent without a Run in between.
  FlushIn(port_);
  EXPECT_EQ(line_->sent, "abc\x13\x11");
}

TEST_F(SerialFixture, PeekAndGetStringWaitUpToTheirTimeOuts) {
  ASSERT_NE(Open(), nullptr);
  uint64_t t0 = clock_.ElapsedMs();
  const ByteRead none = PeekChar(port_, 1, 18);
  EXPECT_EQ(none.byte, 0xFF);
  EXPECT_EQ(none.status.code(), kComTimeout);
  // A timer tick lasts about 54.9 ms and a wait of 18 ticks ends once more than 18 have passed.
  // The bounds of 972 and 1100 ms leave room for a start in the middle of a tick.
  EXPECT_GE(clock_.ElapsedMs() - t0, 18 * 54u);
  EXPECT_LE(clock_.ElapsedMs() - t0, 20 * 55u);
  line_->Feed("par");
  // Positions count from 1, so 2 is the 'a' of "par". Peeking removes nothing: the GetString that
  // follows still returns all three characters.
  EXPECT_EQ(PeekChar(port_, 2, 18).byte, 'a');
  const StringRead partial = GetString(port_, "\r", 5);
  EXPECT_EQ(partial.text, "par");  // option 01h: what arrived
  EXPECT_EQ(partial.status.code(), kComTimeout);
  EXPECT_EQ(InBuffUsed(port_), 0);
}

struct TypeCase {
  plat::pc::UartType type;
  uint8_t expected;
};
// Takes the emulated UART model as its parameter, on top of the fixture's usual set-up.
class UartTypeTest : public SerialFixture,
                     public ::testing::WithParamInterface<TypeCase> {};

TEST_P(UartTypeTest, TheProbeNamesTheModel) {
  plat::pc::InstallUart(kCom1, kIrq4, GetParam().type, nullptr);
  EXPECT_EQ(UartType(kCom1, true), GetParam().expected);
  EXPECT_EQ(UartType(kCom1, true), GetParam().expected);  // nothing left switched on
}

INSTANTIATE_TEST_SUITE_P(
    AllModels, UartTypeTest,
    ::testing::Values(TypeCase{plat::pc::UartType::k8250B, kUart8250B},
                      TypeCase{plat::pc::UartType::k16450, kUart16450},
                      TypeCase{plat::pc::UartType::k16550, kUart16550},
                      TypeCase{plat::pc::UartType::k16550A, kUart16550A}));

TEST_F(SerialFixture, TheProbeFindsNothingAtAnEmptyBase) {
  EXPECT_EQ(UartType(0x2F0, true), kUartNone);
  EXPECT_STREQ(UartTypeName(kUart16450), "8250A/16450");
}

TEST_F(SerialFixture, A16550AFifoTakesABurstInOneInterrupt) {
  ASSERT_NE(Open(), nullptr);
  SetFifo(kCom1, true, 0);
  // With the FIFO working, the top two bits of the interrupt identification register at base + 2
  // both read as set.
  EXPECT_EQ(plat::pc::PortIn(kCom1 + 2) & 0xC0, 0xC0);
  line_->Feed("0123456789abcdef");
  // One service pass has to bring in all 16 bytes, which is exactly the depth of the 16550A's
  // receive FIFO.
  plat::pc::ServiceMachine();
  EXPECT_EQ(InBuffUsed(port_), 16);
}

// Timers on the simulated clock, shortly before midnight.
class TimerTest : public ::testing::Test {
 protected:
  // SetClock returns the clock it replaces; TearDown puts that one back while clock_ still exists.
  void SetUp() override { old_ = plat::SetClock(&clock_); }
  void TearDown() override { plat::SetClock(old_); }
  plat::SimClock clock_{plat::DateTime{1996, 12, 31, 2, 23, 59, 58, 0}};
  plat::Clock* old_ = nullptr;
};

// A timer of n ticks has expired once more than n ticks have passed, and
// not before, whether or not the tick count wraps at midnight meanwhile.
TEST_F(TimerTest, ATimerExpiresAfterItsTicksAcrossMidnightToo) {
  struct Case {
    uint32_t beforeMidnight, length;
  } cases[] = {{300, 100}, {101, 100}, {100, 100}, {50, 100}, {1, 100}, {1, 0}};
  for (const Case& c : cases) {
    // Each case gets a fresh clock a full minute before midnight, about 1092 ticks, so that the
    // point 300 ticks before midnight is still ahead. The loop below relies on each Idle moving
    // the count by one tick; a larger step could jump over the value it waits for.
    plat::SimClock clock{plat::DateTime{1996, 12, 31, 2, 23, 59, 0, 0}};
    plat::SetClock(&clock);
    while (plat::Ticks() != plat::kTicksPerDay - c.beforeMidnight) plat::Idle();
    TickTimer t = NewTimer(c.length);
    for (uint32_t k = 1; k <= c.length; ++k) {
      plat::Idle();
      ASSERT_FALSE(TimerExpired(t)) << c.beforeMidnight << "/" << c.length << " after " << k;
    }
    plat::Idle();
    EXPECT_TRUE(TimerExpired(t)) << c.beforeMidnight << "/" << c.length;
    EXPECT_EQ(RemainingSecs(t), 0u);
    if (c.length > c.beforeMidnight) {
      EXPECT_LT(plat::Ticks(), t.start);  // it wrapped
    }
  }
}

TEST_F(TimerTest, SecondsBecomeTicksAndBack) {
  TickTimer t = NewTimerSecs(10);
  // Ten seconds at about 18.2 ticks a second make 182 ticks. The clock stands two seconds before
  // midnight, so the expiry lies past the end of the day and is kept unwrapped; otherwise this
  // difference would not hold.
  EXPECT_EQ(t.expiry - t.start, 182u);
  EXPECT_EQ(RemainingSecs(t), 10u);
  // A length beyond one day is cut to kTicksPerDay, as 5000000 is here.
  TickTimer day = NewTimer(5000000);
  EXPECT_EQ(day.expiry - day.start, plat::kTicksPerDay);
}

}  // namespace
}  // namespace rbtest
