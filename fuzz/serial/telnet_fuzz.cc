// Any bytes from a network serial port peer through the telnet decoder:
//  - fed whole or in pieces of any size, the decoder reports the same data,
//    negotiations and subnegotiations in the same order;
//  - no subnegotiation is empty or longer than the decoder's bound;
//  - the same bytes sent as data (FFh doubled) decode to exactly themselves;
//  - a Com Port Control command with the bytes as its value decodes to one
//    subnegotiation holding option, command and value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/line/telnet.h"

namespace {

using namespace plat::line::telnet;

constexpr size_t kMaxSubBody = 64;

// The decoder's reports as one comparable record: data runs are merged, so
// where a piece boundary splits a run does not matter.
struct Log final : Events {
  void Data(const uint8_t* p, size_t n) override {
    if (events.empty() || events.back().kind != 'd') events.push_back({'d', {}});
    events.back().bytes.insert(events.back().bytes.end(), p, p + n);
  }
  void Negotiate(uint8_t verb, uint8_t option) override {
    events.push_back({'n', {verb, option}});
  }
  void Subnegotiation(const std::vector<uint8_t>& body) override {
    if (body.empty() || body.size() > kMaxSubBody) std::abort();
    events.push_back({'s', body});
  }
  struct Event {
    char kind;
    std::vector<uint8_t> bytes;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
};

void CheckPieces(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte sets the piece sizes; the rest is the wire.
  const size_t step = data[0] % 7 + 1;
  const uint8_t* wire = data + 1;
  const size_t n = size - 1;
  Decoder whole, pieces;
  Log a, b;
  whole.Feed(wire, n, a);
  for (size_t at = 0; at < n; at += step) pieces.Feed(wire + at, std::min(step, n - at), b);
  if (!(a.events == b.events)) std::abort();
}

void CheckDataRoundTrip(const uint8_t* data, size_t size) {
  std::string wire;
  AppendData(&wire, data, size);
  Decoder d;
  Log got;
  d.Feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), got);
  if (size == 0) {
    if (!got.events.empty()) std::abort();
    return;
  }
  if (got.events.size() != 1 || got.events[0].kind != 'd') std::abort();
  if (got.events[0].bytes != std::vector<uint8_t>(data, data + size)) std::abort();
}

void CheckComPort(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxSubBody - 2) return;
  const std::vector<uint8_t> value(data + 1, data + size);
  const std::string wire = ComPort(data[0], value);
  Decoder d;
  Log got;
  d.Feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), got);
  std::vector<uint8_t> body = {kOptComPort, data[0]};
  body.insert(body.end(), value.begin(), value.end());
  if (got.events.size() != 1 || got.events[0].kind != 's' || got.events[0].bytes != body) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckPieces(data, size);
  CheckDataRoundTrip(data, size);
  CheckComPort(data, size);
  return 0;
}
