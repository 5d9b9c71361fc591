// The Hayes layer against a scripted modem on the emulated UART.
#include <gtest/gtest.h>

#include "serial/comstatus.h"
#include "serial/hayes_modem.h"
#include "tests/serial/serial_fixture.h"

namespace rbtest {
namespace {

using namespace serial;

// The modem answers every command line (at its CR) with a canned reply.
class HayesFixture : public SerialFixture {
 protected:
  void SetUp() override {
    SerialFixture::SetUp();
    // The order matters: ModemInit takes port_, and line_ is used below, so a failed open ends the
    // set-up here.
    ASSERT_NE(Open(), nullptr);
    owned_ = ModemInit(port_);
    modem_ = owned_.get();
    // FakeLine calls this for each byte sent, but only a CR brings a reply. reply_ is read at that
    // moment, so a test can change it between commands.
    line_->responder = [this](uint8_t b) {
      if (b == '\r') line_->Feed(reply_);
    };
  }
  void TearDown() override {
    // The modem was built on port_, so it goes before the base fixture tears down.
    owned_.reset();
    SerialFixture::TearDown();
  }
  ModemOwner owned_;
  HayesModem* modem_ = nullptr;  // owned_'s
  // While this is empty the CR feeds nothing, so the command runs into its time-out.
  std::string reply_;
};

struct ResponseCase {
  const char* reply;
  uint16_t status;
  // The number of a reply in digits, and -1 for verbal lines, garbage and silence.
  int16_t code;
  const char* text;
  // Taken from the text of a verbal CONNECT (14400 from "CONNECT 14400/ARQ/V42BIS") or implied by
  // the number (5 gives 1200, 10 gives 2400). It is 0 for a bare CONNECT and for results that are
  // no connection.
  uint32_t speed;
};

class Classification : public HayesFixture,
                       public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(Classification, TheReplyGivesStatusCodeTextAndSpeed) {
  const ResponseCase& c = GetParam();
  reply_ = c.reply;
  EXPECT_EQ(ExecCommand(modem_, "ATD5551234\r").code(), c.status);
  EXPECT_EQ(LastCode(modem_), c.code);
  EXPECT_EQ(LastResponse(modem_), c.text);
  EXPECT_EQ(ConnectSpeed(modem_), c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Classification,
    ::testing::Values(
        // verbal
        ResponseCase{"\r\nOK\r\n", 0, -1, "OK", 0},
        ResponseCase{"\r\nNO DIAL TONE\r\n", 19944, -1, "NO DIAL TONE", 0},
        ResponseCase{"\r\nCONNECT 14400/ARQ/V42BIS\r\n", 9941, -1,
                     "CONNECT 14400/ARQ/V42BIS", 14400},
        ResponseCase{"\r\nCONNECT\r\n", 9941, -1, "CONNECT", 0},
        ResponseCase{"\r\nconnect 2400\r\n", 9941, -1, "connect 2400", 2400},
        ResponseCase{"\r\nBUSY\r\n", 19945, -1, "BUSY", 0},
        ResponseCase{"\r\nNO CARRIER\r\n", 19943, -1, "NO CARRIER", 0},
        ResponseCase{"\r\nNO ANSWER\r\n", 19947, -1, "NO ANSWER", 0},
        ResponseCase{"\r\nERROR\r\n", 19950, -1, "ERROR", 0},
        ResponseCase{"\r\nRING\r\n", 9942, -1, "RING", 0},
        ResponseCase{"\r\nVOICE\r\n", 9940, -1, "VOICE", 0},
        ResponseCase{"\r\nHELLO THERE\r\n", 9940, -1, "HELLO THERE", 0},
        // echo first, then the answer
        ResponseCase{"ATD5551234\r\r\nBUSY\r\n", 19945, -1, "BUSY", 0},
        // numeric
        ResponseCase{"0\r", 0, 0, "", 0},
        ResponseCase{"5\r", 9941, 5, "", 1200},
        ResponseCase{"10\r", 9941, 10, "", 2400},
        ResponseCase{"6\r", 19944, 6, "", 0},
        ResponseCase{"9\r", 9940, 9, "", 0},
        ResponseCase{"77\r", 9940, 77, "", 0},
        // garbage
        ResponseCase{"1x\r", 19940, -1, "", 0},
        ResponseCase{"99999\r", 19940, -1, "", 0},
        ResponseCase{"#$%garbage\r\n", 19940, -1, "", 0},
        // silence
        ResponseCase{"", 12923, -1, "", 0},
        // a partial verbal line is kept
        ResponseCase{"\r\nCONN", 12923, -1, "CONN", 0}));

// The table entry a reply matched: what tells VOICE from an information
// line (both 9940), and a known numeric result from an unknown one.
TEST_F(HayesFixture, TheResponseIdNamesTheTableEntry) {
  // "9" follows "5" on the same modem, so the id of an earlier match must not linger. Silence
  // gives kRespUnknown as well, so the id alone does not show that a reply came.
  const std::pair<const char*, uint8_t> kCases[] = {
      {"\r\nVOICE\r\n", kRespVoice},    {"\r\nHELLO THERE\r\n", kRespUnknown},
      {"\r\nNO DIAL TONE\r\n", kRespNoDialTone}, {"5\r", kRespConnect},
      {"9\r", kRespUnknown},             {"", kRespUnknown}};
  for (const auto& [reply, id] : kCases) {
    SCOPED_TRACE(reply);
    reply_ = reply;
    (void)ExecCommand(modem_, "ATD5551234\r");
    EXPECT_EQ(LastResponseId(modem_), id);
  }
}

TEST_F(HayesFixture, GarbageEmptiesTheReceiveBuffer) {
  reply_ = "Zap\r\nmore noise";
  EXPECT_EQ(ExecCommand(modem_, "AT\r").code(), kComUnreadableResponse);
  // The text after the bad line has to go too, or it would be taken for the start of the next
  // response.
  EXPECT_EQ(InBuffUsed(port_), 0);
}

TEST_F(HayesFixture, SendCommandBuildsTheLineFromTheTable) {
  reply_ = "\r\nOK\r\n";
  // The argument is appended in decimal before the CR: "ATS" and 0 become "ATS0".
  const ComStatus reg = SendCommand(modem_, kCmdRegister, 0);
  EXPECT_EQ(line_->sent, "ATS0\r");
  EXPECT_EQ(reg.code(), 0);
  // sent accumulates across commands, so it is emptied before each comparison.
  line_->sent.clear();
  (void)SendCommand(modem_, kCmdEscape);
  EXPECT_EQ(line_->sent, "+++");  // neither prefix nor CR
  line_->sent.clear();
  // An index outside the table is refused before anything reaches the line.
  EXPECT_EQ(SendCommand(modem_, 42).code(), kComUnknownCommand);
  EXPECT_EQ(line_->sent, "");
}

TEST_F(HayesFixture, AnswerWaitsTheLongTimeOut) {
  reply_ = "";
  uint64_t t0 = clock_.ElapsedMs();
  const ComStatus answered = Answer(modem_);
  EXPECT_EQ(line_->sent, "ATA\r");
  EXPECT_EQ(answered.code(), kComTimeout);
  uint64_t waited = clock_.ElapsedMs() - t0;
  // A tick is about 55 ms, so 1092 ticks are about a minute; the bounds are 58968 and 60500 ms.
  EXPECT_GE(waited, 1092 * 54u);
  EXPECT_LE(waited, 1100 * 55u);
  // -1 leaves the short time-out as it was, 182 ticks, and only the long one becomes 36.
  SetTimeouts(modem_, -1, 36);
  t0 = clock_.ElapsedMs();
  (void)Answer(modem_);
  EXPECT_LE(clock_.ElapsedMs() - t0, 40 * 55u);
  EXPECT_EQ(modem_->shortTimeout, 182);
}

TEST_F(HayesFixture, AModemThatEchoesWithoutEndStillTimesOut) {
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r";
  uint64_t t0 = clock_.ElapsedMs();
  (void)PutString(port_, "AT\r");
  // The modem keeps talking, whatever it is sent.
  line_->responder = nullptr;
  line_->Feed(flood);
  // The 18 ticks cover the whole wait. If each line received restarted them, the flood would hold
  // the call far beyond the 1375 ms allowed below.
  EXPECT_EQ(GetResponse(modem_, 18).code(), kComTimeout);
  EXPECT_LE(clock_.ElapsedMs() - t0, 25 * 55u);
}

TEST_F(HayesFixture, CarrierLossAfterConnectIsSeen) {
  reply_ = "\r\nCONNECT 2400\r\n";
  EXPECT_EQ(ExecCommand(modem_, "ATA\r").code(), kComConnect);
  line_->inputs.dcd = false;
  // Changing inputs only alters what the line reports when asked, so time must pass for the UART
  // to pick it up.
  Run();
  EXPECT_FALSE(Carrier(port_));
}

}  // namespace
}  // namespace rbtest
