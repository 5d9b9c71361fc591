// rbcaller: a scripted caller's terminal on a serial line (a network serial
// port of an emulated modem, usually rbmodem's): waits for each text the far
// end is to send and types the reply, as a person at a terminal would.
//
//   rbcaller LINE [EXPECT SEND]...
//
// LINE is a line setting as RB_COMn takes it (rfc2217:HOST:PORT, tty:DEVICE).
// EXPECT is matched in what came since the last match (empty: at once);
// SEND is typed then, with \r, \n and \\ as escapes.  Everything received is
// copied to standard output as it comes.  Exit 0 when every step matched,
// 1 when the line failed or a text did not come within 90 seconds, 2 for
// bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "usage: rbcaller LINE [EXPECT SEND]...\n"
    "  LINE    rfc2217:HOST:PORT or tty:DEVICE\n"
    "  EXPECT  text to wait for (empty: none); SEND  text to type (\\r \\n \\\\)\n";
constexpr uint32_t kStepTicks = plat::SecondsToTicks(90);

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    out.push_back(c == 'r' ? '\r' : c == 'n' ? '\n' : c);
  }
  return out;
}

class Terminal {
 public:
  Terminal(plat::line::Line& line, std::FILE* copy) : line_(line), copy_(copy) {}
  // Waits for text after the last match; false when it did not come.
  bool Expect(const std::string& text) {
    const uint32_t start = plat::Ticks();
    for (;;) {
      const std::size_t at = seen_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (plat::TicksSince(start) > kStepTicks) return false;
      Take();
      plat::Idle();
    }
  }
  void Type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      done += line_.Transmit(reinterpret_cast<const uint8_t*>(text.data()) + done,
                             text.size() - done);
      line_.Poll();
      if (done < text.size()) plat::Idle();
    }
    line_.Poll();
  }
  // What the far end sends in the next ms milliseconds.
  void Linger(uint32_t ms) {
    plat::Delay(ms);
    Take();
  }

 private:
  void Take() {
    uint8_t buf[512];
    for (std::size_t n; (n = line_.Receive(buf, sizeof buf)) > 0;) {
      seen_.append(reinterpret_cast<const char*>(buf), n);
      std::fwrite(buf, 1, n, copy_);
      std::fflush(copy_);
    }
  }

  plat::line::Line& line_;
  std::FILE* copy_;
  std::string seen_;
  std::size_t matched_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  plat::ProcessStart(argc, argv);
  std::vector<std::string> args(argv, argv + argc);
  if (rb::AnswerInfoRequest(args, "rbcaller", kUsage)) return 0;
  const std::size_t i = 1;
  if (args.size() <= i || (args.size() - i - 1) % 2 != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  std::unique_ptr<plat::line::Line> line = plat::line::OpenLine(args[i], &error);
  if (!line) {
    std::fprintf(stderr, "rbcaller: %s: %s\n", args[i].c_str(), error.c_str());
    return 1;
  }
  plat::line::Framing framing;
  framing.baud = 9600;
  line->SetFraming(framing);
  line->SetControl(true, true);
  plat::AddWaitSource(line.get());
  Terminal term(*line, stdout);
  for (std::size_t k = i + 1; k + 1 < args.size(); k += 2) {
    if (!term.Expect(args[k])) {
      std::fprintf(stderr, "rbcaller: %s: \"%s\" did not come\n", args[i].c_str(),
                   args[k].c_str());
      return 1;
    }
    term.Type(Unescape(args[k + 1]));
  }
  term.Linger(500);
  plat::RemoveWaitSource(line.get());
  return 0;
}
