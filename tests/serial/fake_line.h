// A scripted far end for the emulated UART: what the test queues with
// Feed() reaches the UART, what the driver sends collects in sent.  Like a
// modem with RTS/CTS flow it delivers nothing while RTS is low (when
// honourRts is set).  An optional responder answers each byte sent; an
// optional refuse check backs the line up while it holds.
#pragma once
#include <deque>
#include <functional>
#include <string>

#include "platform/line/line.h"

namespace rbtest {

class FakeLine final : public plat::line::Line {
 public:
  void Poll() override {}
  void SetFraming(const plat::line::Framing& f) override { framing = f; }
  void SetControl(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  size_t Receive(uint8_t* buf, size_t max) override {
    if (onReceive) onReceive();
    size_t n = 0;
    while (n < max && !toUart.empty() && (rts || !honourRts)) {
      buf[n++] = toUart.front();
      toUart.pop_front();
    }
    return n;
  }
  size_t Transmit(const uint8_t* buf, size_t n) override {
    if (refuse && refuse()) return 0;
    for (size_t i = 0; i < n; ++i) {
      sent.push_back(static_cast<char>(buf[i]));
      if (responder) responder(buf[i]);
    }
    return n;
  }
  plat::line::ModemInputs Inputs() override { return inputs; }
  size_t Pending() const override { return rts || !honourRts ? toUart.size() : 0; }

  void Feed(const std::string& s) { toUart.insert(toUart.end(), s.begin(), s.end()); }

  std::deque<uint8_t> toUart;
  std::string sent;
  plat::line::Framing framing;
  plat::line::ModemInputs inputs{true, true, false, true};
  bool dtr = false, rts = false;
  bool honourRts = true;
  std::function<void(uint8_t)> responder;
  std::function<bool()> refuse;  // while it says so, nothing is taken
  // Runs as the bytes are taken: a network line reads its socket then, and
  // a change of the modem lines may come in with them.
  std::function<void()> onReceive;
};

}  // namespace rbtest
