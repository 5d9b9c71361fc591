// The key builders: their bit layout is what the BBS's files hold.
#include <gtest/gtest.h>

#include "isam/engine.h"

namespace {

TEST(KeyBuild, WordKeysSortInNumericOrder) {
  EXPECT_EQ(isam::WordToKey(0x1234), std::string("\x12\x34", 2));
  EXPECT_EQ(isam::KeyToWord(isam::WordToKey(65535)), 65535);
  EXPECT_LT(isam::WordToKey(255), isam::WordToKey(256));
}

TEST(KeyBuild, PackKey6BitLayout) {
  // "A" = code 33 = 100001, "B" = 34 = 100010: 10000110 0010.... -> 86 20
  EXPECT_EQ(isam::PackKey6("AB", 2), std::string("\x86\x20", 2));
  EXPECT_EQ(isam::PackKey6("SMITH JOHN", 30), isam::PackKey6("smith john", 30));
  EXPECT_NE(isam::PackKey6("SMITH JOHN", 30), isam::PackKey6("SMITH_JOHN", 30));
  EXPECT_EQ(isam::PackKey6("SMITH JOHN", 30), isam::PackKey6("SMITH JOHN ", 30));
  EXPECT_EQ(isam::PackKey6("", 12), std::string(12, '\0'));
  EXPECT_EQ(isam::PackKey6("~{", 3), std::string(3, '\0'));  // outside the table: 0
  // 19 bytes hold 25 characters and the top 2 bits of a 26th.
  const std::string p = isam::PackKey6(std::string(25, '!') + "_", 19);
  EXPECT_EQ(static_cast<uint8_t>(p[18]), 0x07);  // 000001 then 11 of code 63
}

// Whole keys as the BBS's files hold them: a code cut at the last byte, a
// source shorter than the key, characters outside the table.
TEST(KeyBuild, PackKey6WholeKeys) {
  struct Case {
    const char* source;
    uint8_t n;
    std::string packed;
  };
  const Case cases[] = {
      {"Z", 1, std::string("\xE8", 1)},
      {"abc~{}", 4, std::string("\x86\x28\xC0\x00", 4)},
      {"316-555-0100 X", 7, std::string("\x4D\x15\x8D\x55\x55\x4D\x41", 7)},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGH", 30,
       std::string("\x86\x28\xE4\x96\x69\xE8\xA6\xAA\xEC\xB6\xEB\xF0\xC7\x2C\xF4"
                   "\xD7\x6D\xF8\xE7\xA4\x11\x49\x35\x15\x59\x76\x19\x86\x28\xE4",
                   30)},
  };
  for (const Case& c : cases) EXPECT_EQ(isam::PackKey6(c.source, c.n), c.packed) << c.source;
}

TEST(KeyBuild, UnpackKey6ReadsWholeCodes) {
  EXPECT_EQ(isam::UnpackKey6(isam::PackKey6("913-555-1234", 12)), "913-555-1234    ");
  EXPECT_EQ(isam::UnpackKey6(isam::PackKey6("smith john", 19)).size(), 25u);
  EXPECT_EQ(isam::UnpackKey6(isam::PackKey6("Smith, John", 30)),
            "SMITH, JOHN" + std::string(29, ' '));
}

}  // namespace
