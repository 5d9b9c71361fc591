// Any bytes into the modem emulator, from either side:
//  - from the terminal, as a command line (every command, register and
//    extended command, any length): never a crash, never a hang, and the
//    modem's answer is bounded by its queue;
//  - from a telnet far end, through the call's decoder: the data never
//    grows past what came in, the replies are whole negotiations only, and
//    the escaped form of the same bytes decodes to exactly themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/line/byte_queue.h"
#include "platform/line/modem_emulator.h"
#include "platform/line/telnet_call.h"

namespace {

using plat::line::ByteQueue;
using plat::line::TelnetCall;

void Terminal(const uint8_t* data, size_t size) {
  plat::line::ModemEmulator modem(plat::line::ModemOptions{});
  // Each input is one command line: "AT" + the bytes (a CR inside ends the
  // line early, as on a real modem) + CR.
  std::string line = "AT" + std::string(reinterpret_cast<const char*>(data), size) + "\r";
  modem.FromTerminal(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  modem.Poll();
  uint8_t out[4096];
  size_t total = 0, n;
  while ((n = modem.ToTerminal(out, sizeof out)) > 0) {
    total += n;
    if (total > 64 * 1024) std::abort();  // more than the modem's queue holds
  }
}

void FarEnd(const uint8_t* data, size_t size, bool answering) {
  TelnetCall call;
  std::string replies = call.Start(answering);
  ByteQueue in(2 * size + 1);
  replies.clear();
  call.FromFarEnd(data, size, &in, &replies);
  if (in.size() > size) std::abort();
  if (replies.size() % 3 != 0) std::abort();
  for (size_t i = 0; i < replies.size(); i += 3) {
    if (static_cast<uint8_t>(replies[i]) != 0xFF) std::abort();
  }
  // Data escaped for the wire reads back as itself (binary agreed first).
  TelnetCall back;
  back.Start(!answering);
  std::string agree = "\xFF\xFB";
  agree.push_back('\0');
  ByteQueue ignored(16);
  std::string unused;
  back.FromFarEnd(reinterpret_cast<const uint8_t*>(agree.data()), agree.size(), &ignored,
                  &unused);
  std::string wire;
  size_t taken = TelnetCall::ToFarEnd(data, size, 2 * size, &wire);
  if (taken != size) std::abort();
  ByteQueue decoded(size + 1);
  back.FromFarEnd(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &decoded, &unused);
  if (decoded.size() != size) std::abort();
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = 0;
    decoded.Pop(&b, 1);
    if (b != data[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::SimClock clock{plat::DateTime{1996, 5, 1, 3, 12, 0, 0, 0}};
  static plat::Clock* old = plat::SetClock(&clock);
  (void)old;
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: Terminal(rest, n); break;
    case 1: FarEnd(rest, n, true); break;
    default: FarEnd(rest, n, false); break;
  }
  return 0;
}
