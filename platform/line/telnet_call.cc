/*
 * Runs the telnet side of one call: Start resets the state and returns the opening requests,
 * FromFarEnd decodes what arrives, and ToFarEnd escapes what leaves. The decoder calls back into
 * Data and Negotiate, which write through data_ and replies_; these are set only while FromFarEnd
 * runs. Negotiate records the options in force, and Data reads them to decide how to treat CR NUL.
 */
#include "platform/line/telnet_call.h"

namespace plat::line {
namespace {
constexpr uint8_t kOptEcho = 1;
}

std::string TelnetCall::Start(bool answering) {
  decoder_ = telnet::Decoder();
  answering_ = answering;
  ours_.reset();
  theirs_.reset();
  askedOurs_.reset();
  askedTheirs_.reset();
  afterCr_ = false;
  std::string out;
  // Each request is remembered so that Negotiate takes the answer as an answer and does not reply
  // to it.
  auto offer = [&](uint8_t verb, uint8_t option) {
    (verb == telnet::kWill ? askedOurs_ : askedTheirs_).set(option);
    out += telnet::Negotiation(verb, option);
  };
  if (answering) {
    offer(telnet::kWill, kOptEcho);
    offer(telnet::kWill, telnet::kOptSga);
    offer(telnet::kDo, telnet::kOptSga);
  }
  offer(telnet::kWill, telnet::kOptBinary);
  offer(telnet::kDo, telnet::kOptBinary);
  return out;
}

bool TelnetCall::WeMay(uint8_t option) const {
  return option == telnet::kOptBinary || option == telnet::kOptSga ||
         (option == kOptEcho && answering_);
}

bool TelnetCall::TheyMay(uint8_t option) const {
  return option == telnet::kOptBinary || option == telnet::kOptSga ||
         (option == kOptEcho && !answering_);
}

void TelnetCall::Reply(uint8_t verb, uint8_t option) {
  *replies_ += telnet::Negotiation(verb, option);
}

// Each side answers a request only when it changes what is in force (or
// refuses it), so two such sides never loop.
void TelnetCall::Negotiate(uint8_t verb, uint8_t option) {
  bool mine = verb == telnet::kDo || verb == telnet::kDont;
  bool enable = verb == telnet::kDo || verb == telnet::kWill;
  std::bitset<256>& inForce = mine ? ours_ : theirs_;
  std::bitset<256>& asked = mine ? askedOurs_ : askedTheirs_;
  bool allowed = mine ? WeMay(option) : TheyMay(option);
  uint8_t yes = mine ? telnet::kWill : telnet::kDo;
  uint8_t no = mine ? telnet::kWont : telnet::kDont;
  bool wasAsked = asked.test(option);
  // Any answer, yes or no, settles the request. After our WILL binary, a DO puts it in force
  // silently; an unrequested DO gets a WILL first, and a repeated one gets nothing.
  asked.reset(option);
  if (enable && allowed) {
    if (!inForce.test(option) && !wasAsked) Reply(yes, option);
    inForce.set(option);
  } else if (enable) {
    Reply(no, option);
  } else if (inForce.test(option)) {
    inForce.reset(option);
    Reply(no, option);
  }
}

void TelnetCall::Data(const uint8_t* p, size_t n) {
  bool binary = theirs_.test(telnet::kOptBinary);
  for (size_t i = 0; i < n; ++i) {
    // afterCr_ outlives the call, so a CR and its NUL may come in separate reads. Of CR NUL NUL
    // only the first NUL goes.
    bool drop = !binary && afterCr_ && p[i] == 0;
    afterCr_ = p[i] == '\r';
    if (!drop) data_->Push(p[i]);
  }
}

void TelnetCall::FromFarEnd(const uint8_t* p, size_t n, ByteQueue* data, std::string* replies) {
  data_ = data;
  replies_ = replies;
  decoder_.Feed(p, n, *this);
  data_ = nullptr;
  replies_ = nullptr;
}

size_t TelnetCall::ToFarEnd(const uint8_t* p, size_t n, size_t room, std::string* wire) {
  size_t taken = 0, used = 0;
  for (; taken < n; ++taken) {
    size_t need = p[taken] == telnet::kIac ? 2 : 1;
    // Stops before a pair that would not fit whole: with room 3, 41 FF FF takes two bytes and
    // writes 41 FF FF.
    if (used + need > room) break;
    used += need;
    telnet::AppendData(wire, p + taken, 1);
  }
  return taken;
}

}  // namespace plat::line
