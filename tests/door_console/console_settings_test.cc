// ComInit's port settings from the caller record and WCIRQID / WCBASEID.
#include <gtest/gtest.h>

#include "door/console/settings.h"

namespace rbtest {
namespace {

using namespace door;  // the area under test

// cleared is the flag FillComSettings sets through its last argument: true when baseEnv gave no
// usable base and the port's own address was taken, whatever the IRQ text was.
struct PortCase {
  const char* name;
  uint8_t comPort;
  const char* irqEnv;
  const char* baseEnv;
  uint8_t irq;
  uint16_t base;
  bool cleared;
};

TEST(ComSettings, FromPortAndEnvironment) {
  // Without a usable value, ports 1 and 3 get IRQ 4 and ports 2 and 4 get IRQ 3. $10B is 267,
  // whose low byte is 0x0B; 99999999 does not fit 16 bits, so it is refused as a whole and not cut
  // to its low byte. A given base leaves the IRQ alone: 760 is 0x2F8, yet COM1 keeps IRQ 4.
  const PortCase cases[] = {
      {"COM2 without the environment", 2, "", "", 3, 0x2F8, true},
      {"COM1 defaults", 1, "", "", 4, 0x3F8, true},
      {"COM3 defaults", 3, "", "", 4, 0x3E8, true},
      {"COM4 defaults", 4, "", "", 3, 0x2E8, true},
      {"hexadecimal base", 2, "", "$3E8", 3, 0x3E8, false},
      {"decimal base", 1, "", "760", 4, 760, false},
      {"trailing blank accepted", 1, "5 ", "", 5, 0x3F8, true},
      {"leading blanks and a sign", 1, "  +7", "", 7, 0x3F8, true},
      {"a letter after the digits", 1, "5X", "$2F8Q", 4, 0x3F8, true},
      {"only a dollar sign", 2, "$", "$", 3, 0x2F8, true},
      {"IRQ keeps its low byte", 1, "$10B", "", 0x0B, 0x3F8, true},
      {"too large for 16 bits", 1, "99999999", "", 4, 0x3F8, true},
  };
  for (const auto& c : cases) {
    bool cleared = false;
    const DoorComRec rec = FillComSettings(2400, c.comPort, true, c.irqEnv, c.baseEnv, &cleared);
    EXPECT_EQ(rec.irq, c.irq) << c.name;
    EXPECT_EQ(rec.base, c.base) << c.name;
    EXPECT_EQ(cleared, c.cleared) << c.name;
    EXPECT_EQ(rec.comPort, c.comPort) << c.name;
    EXPECT_EQ(rec.baud, 2400) << c.name;
    EXPECT_TRUE(rec.hwFlow) << c.name;
    EXPECT_EQ(rec.inSize, 256) << c.name;
    EXPECT_EQ(rec.outSize, 256) << c.name;
    EXPECT_EQ(rec.fifoLevel, 0) << c.name;
  }
}

TEST(ComSettings, EnvironmentIntegers) {
  int32_t v = 0;
  EXPECT_TRUE(ParseEnvInteger("-12", &v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(ParseEnvInteger("$ff", &v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(ParseEnvInteger("", &v));
  EXPECT_FALSE(ParseEnvInteger("   ", &v));
  EXPECT_FALSE(ParseEnvInteger("1 2", &v));
  // Hexadecimal needs a dollar sign; here the x after a digit makes the whole text invalid.
  EXPECT_FALSE(ParseEnvInteger("0x10", &v));
}

}  // namespace
}  // namespace rbtest
