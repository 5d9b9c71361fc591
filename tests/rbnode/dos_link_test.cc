// The hand-over protocol's pieces, byte for byte as RBDOOR.COM sends and
// expects them: the request frame found in the board's bytes, the request
// file, the DOS side's commands and the door's screen as the DOS side
// shows it.
#include "tools/rbnode/dos_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rbtest {
namespace {

using namespace rbnode;  // the area under test

const std::string kRequest = std::string("\x01RBDOOR\x02") + "1A2B3C4D" + "\r";

struct ScanCase {
  const char* name;
  std::vector<std::string> pieces;  // fed one after the other
  std::string passed;               // what goes on to the caller
  std::optional<std::string> found;
  std::string rest;  // of the last piece, not taken
};

TEST(RequestScanner, FindsRequestsAndPassesEverythingElse) {
  const ScanCase cases[] = {
      {"plain text", {"Main menu\r\n", "\xFF\x10\x02 Select: "}, "Main menu\r\n\xFF\x10\x02 Select: ",
       std::nullopt, ""},
      {"a request after text, bytes after it untaken", {"Bye\r\n" + kRequest + "tail"}, "Bye\r\n",
       "1A2B3C4D", "tail"},
      {"a request cut in three", {"x\x01RBD", "OOR\x02" "1A2B", "3C4D\r"}, "x", "1A2B3C4D", ""},
      {"lower-case digits are no request", {"\x01RBDOOR\x02" "1a2b3c4d\r"},
       "\x01RBDOOR\x02" "1a2b3c4d\r", std::nullopt, ""},
      {"seven digits are no request", {"\x01RBDOOR\x02" "1A2B3C4\rok"},
       "\x01RBDOOR\x02" "1A2B3C4\rok", std::nullopt, ""},
      {"the answer's mark is no request", {"\x01RBDOOR\x06" "1A2B3C4D\r"},
       "\x01RBDOOR\x06" "1A2B3C4D\r", std::nullopt, ""},
      {"a start byte, then a request", {"\x01\x01RB", "DOOR\x02" "1A2B3C4D\r"}, "\x01",
       "1A2B3C4D", ""},
      {"a start that fails on the byte of another", {"\x01R\x01RBDOOR\x02" "1A2B3C4D\r"}, "\x01R",
       "1A2B3C4D", ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    RequestScanner scanner;
    std::string passed, rest;
    for (const std::string& piece : c.pieces) {
      const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
      const std::size_t taken = scanner.Feed(p, piece.size(), &passed);
      rest = piece.substr(taken);
    }
    if (!c.found) passed += scanner.TakeHeld();
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(scanner.Found(), c.found);
    EXPECT_EQ(rest, c.rest);
    if (c.found) {
      EXPECT_EQ(scanner.TakeFrame(), kRequest) << "the frame, to pass on when it is not ours";
      EXPECT_FALSE(scanner.Found());
    }
  }
}

TEST(RequestScanner, HoldsAPossibleRequestUntilReleased) {
  RequestScanner scanner;
  std::string passed;
  const std::string start = "menu\x01RBDO";
  scanner.Feed(reinterpret_cast<const uint8_t*>(start.data()), start.size(), &passed);
  EXPECT_EQ(passed, "menu");
  EXPECT_TRUE(scanner.Holding());
  EXPECT_EQ(scanner.TakeHeld(), "\x01RBDO");
  EXPECT_FALSE(scanner.Holding());
}

TEST(RequestFile, Reading) {
  const std::string good = "RBDOOR 1\r\n0123ABCD\r\nFEDC9876\r\n/L  /U\r\nC:\\NODE1\r\n";
  std::optional<DoorRequest> r = ParseRequestFile(good);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->requestId, "0123ABCD");
  EXPECT_EQ(r->answerId, "FEDC9876");
  EXPECT_EQ(r->args, (std::vector<std::string>{"/L", "/U"}));
  EXPECT_EQ(r->dosDirectory, "C:\\NODE1");

  r = ParseRequestFile("RBDOOR 1\r\n0123ABCD\r\nFEDC9876\r\n\r\n");
  ASSERT_TRUE(r) << "no arguments, no directory";
  EXPECT_TRUE(r->args.empty());

  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"another format", "RBDOOR 2\r\n0123ABCD\r\nFEDC9876\r\n\r\n"},
      {"an id too short", "RBDOOR 1\r\n0123ABC\r\nFEDC9876\r\n\r\n"},
      {"an id in lower case", "RBDOOR 1\r\n0123ABCD\r\nfedc9876\r\n\r\n"},
      {"no command line", "RBDOOR 1\r\n0123ABCD\r\nFEDC9876\r\n"},
      {"a command line longer than DOS has", "RBDOOR 1\r\n0123ABCD\r\nFEDC9876\r\n" +
                                                 std::string(128, 'x') + "\r\n"},
      {"empty", ""},
  };
  for (const auto& b : bad) EXPECT_FALSE(ParseRequestFile(b.bytes)) << b.name;
}

struct Recorder final : DosSideDecoder::Events {
  void TypeAhead(uint8_t b) override { got += "C" + std::string(1, static_cast<char>(b)); }
  void Go() override { got += "G"; }
  void Key(uint8_t k) override { got += "K" + std::string(1, static_cast<char>(k)); }
  void Bye() override { got += "Z"; }
  std::string got;
};

TEST(DosSideDecoder, Commands) {
  // Arguments may be any byte, DLE and command letters included; bytes
  // outside a command are not the protocol's.
  const std::string in = std::string("\x10" "Ca" "\x10" "C\x10" "\x10" "CG" "stray\x10" "G") +
                         "\x10" "K\r" "\x10" "K\x1B" "\x10" "X" "\x10" "Z";
  Recorder r;
  DosSideDecoder d;
  for (char c : in) {  // byte by byte: the same as whole
    const uint8_t b = static_cast<uint8_t>(c);
    d.Feed(&b, 1, r);
  }
  EXPECT_EQ(r.got, std::string("CaC\x10" "CGGK\rK\x1B" "Z"));
}

TEST(Frames, AsTheDosSideExpectsThem) {
  EXPECT_EQ(AnswerFrame("FEDC9876"), std::string("\x01RBDOOR\x06" "FEDC9876\r"));
  EXPECT_EQ(EndFrame(0, true), std::string("\x10" "E\x00" "1", 4));
  EXPECT_EQ(EndFrame(251, false), std::string("\x10" "E\xFB" "0"));
  EXPECT_EQ(ScreenBytes("a\x10" "b"), std::string("a\x10\x10" "b"));
}

TEST(ScreenToDos, TheTranscriptInCodePage437) {
  ScreenToDos s;
  // A box corner and the double line (U+2554, U+2550) cut in the middle of a
  // character; a cleared screen; a character code page 437 lacks; a stray
  // continuation byte.
  std::string out = s.Convert("\xE2\x95");
  out += s.Convert("\x94\xE2\x95\x90 Title\n\f\nnext \xE2\x82\xAC\x80!\n");
  EXPECT_EQ(out, "\xC9\xCD Title\r\n\r\nnext ?" "?!\r\n");
}

}  // namespace
}  // namespace rbtest
