/*
 * Splits a telnet byte stream into data, negotiations and subnegotiations, and builds the same
 * forms for sending. Feed keeps its state between calls, so a read may cut a command anywhere, and
 * it reports through Events in wire order before it returns. ComPort escapes through AppendData,
 * which mirrors the decoder's undoubling.
 */
#include "platform/line/telnet.h"

namespace plat::line::telnet {

void Decoder::Feed(const uint8_t* p, size_t n, Events& ev) {
  size_t runStart = 0;
  auto flush = [&](size_t end) {
    // Points into the input without copying. The state test keeps command bytes out when a chunk
    // ends inside a command.
    if (st_ == St::kInData && end > runStart) ev.Data(p + runStart, end - runStart);
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    switch (st_) {
      case St::kInData:
        if (b == kIac) {
          flush(i);
          st_ = St::kAfterIac;
        }
        continue;
      case St::kAfterIac:
        if (b == kIac) {
          // A doubled IAC is one data byte: 41 FF FF 42 gives three Data calls, 41, FF and 42.
          ev.Data(&b, 1);
          st_ = St::kInData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          st_ = St::kAfterVerb;
        } else if (b == kSb) {
          sub_.clear();
          subTooLong_ = false;
          st_ = St::kInSub;
        } else {
          st_ = St::kInData;  // NOP, GA and the like
        }
        break;
      case St::kAfterVerb:
        ev.Negotiate(verb_, b);
        st_ = St::kInData;
        break;
      case St::kInSub:
        if (b == kIac) {
          st_ = St::kInSubAfterIac;
        } else if (sub_.size() < kMaxSub) {
          sub_.push_back(b);
        } else {
          // The 65th byte condemns the body, but reading goes on to its end so the rest does not
          // turn into data.
          subTooLong_ = true;
        }
        break;
      case St::kInSubAfterIac:
        if (b == kIac) {
          if (sub_.size() < kMaxSub) {
            sub_.push_back(b);
          } else {
            subTooLong_ = true;
          }
          st_ = St::kInSub;
        } else {
          if (b == kSe && !subTooLong_ && !sub_.empty()) ev.Subnegotiation(sub_);
          st_ = St::kInData;  // a broken SB (IAC other) ends here too
        }
        break;
    }
    runStart = i + 1;
  }
  flush(n);
}

void AppendData(std::string* out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out->push_back(static_cast<char>(p[i]));
    if (p[i] == kIac) out->push_back(static_cast<char>(kIac));
  }
}

std::string Negotiation(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb),
                     static_cast<char>(option)};
}

std::string ComPort(uint8_t command, const std::vector<uint8_t>& value) {
  std::string s{static_cast<char>(kIac), static_cast<char>(kSb),
                static_cast<char>(kOptComPort)};
  // Command 101 with speed 2400 gives FF FA 2C 65 00 00 09 60 FF F0.
  AppendData(&s, &command, 1);
  AppendData(&s, value.data(), value.size());
  s.push_back(static_cast<char>(kIac));
  s.push_back(static_cast<char>(kSe));
  return s;
}

}  // namespace plat::line::telnet
