// The door of the hand-over soak (handover_soak.cc): opens COM1 as rbdoor
// does (RB_COM1, which rbnode sets to its port), asks the caller for a line
// and echoes it, then ends with exit code 0.  Whatever reached the port
// before it asked is the caller's line too: it flushes nothing.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/process.h"

namespace {

void Send(plat::line::Line& line, const std::string& text) {
  for (std::size_t done = 0; done < text.size(); plat::Idle()) {
    done += line.Transmit(reinterpret_cast<const uint8_t*>(text.data()) + done, text.size() - done);
    line.Poll();
    if (done == text.size()) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  plat::ProcessStart(argc, argv);
  std::string error;
  std::unique_ptr<plat::line::Line> line = plat::line::OpenLine(plat::GetEnv("RB_COM1"), &error);
  if (!line) {
    std::fprintf(stderr, "echo_door: COM1: %s\n", error.c_str());
    return 1;
  }
  line->SetControl(true, true);
  plat::AddWaitSource(line.get());
  Send(*line, "Door: type a line\r\n");
  std::string got;
  for (bool done = false; !done;) {
    uint8_t b;
    while (!done && line->Receive(&b, 1) == 1) {
      done = b == '\r';
      if (!done) got.push_back(static_cast<char>(b));
    }
    if (!done && !line->Inputs().dcd) return 1;  // the caller is gone
    if (!done) plat::Idle();
  }
  Send(*line, "Door got: " + got + "\r\n");
  plat::RemoveWaitSource(line.get());
  line.reset();  // closing lets the last bytes out first
  return 0;
}
