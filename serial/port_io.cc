// Reading and writing through the rings, and the waits on them.

#include "serial/port_internal.h"
#include "serial/tick_timer.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/pc/cpu.h"

namespace serial {

using namespace detail;

namespace {

// Moves bytes between callers and the two rings that the interrupt routine fills and empties.
// Readers copy from the tail, drop what they took and then call ReleaseRxFlow, so a held sender
// resumes once there is room. Writers append at the head and start the transmitter only if it is
// idle; otherwise its interrupt carries on. Calls that wait share one polling loop that reports a
// time-out or an abort.
constexpr size_t kMaxString = 255;

// The byte at position i (0 = oldest) of the receive ring.
uint8_t RingAt(const UartPort* p, size_t i) {
  size_t offset = static_cast<size_t>(p->inTail - p->inStart) + i;
  // One subtraction is enough while i is below inSize. With a ring of 100, tail offset 95 and i =
  // 10, 105 becomes 5.
  if (offset >= p->inSize) offset -= p->inSize;
  return p->inStart[offset];
}

// Removes n bytes from the receive ring.
void DropIn(UartPort* p, size_t n) {
  // The interrupt routine increments inCount, so the subtraction must not be interrupted. The
  // caller ensures that n does not exceed inCount.
  plat::pc::InterruptsOff off;
  size_t offset = static_cast<size_t>(p->inTail - p->inStart) + n;
  if (offset >= p->inSize) offset -= p->inSize;
  p->inTail = p->inStart + offset;
  p->inCount = static_cast<uint16_t>(p->inCount - n);
}

bool DelimMatch(const UartPort* p, std::string_view delims, uint8_t b) {
  for (char d : delims) {
    uint8_t c = static_cast<uint8_t>(d);
    if (c == b) return true;
    if ((p->options & kOptDelimAnyCase) &&
        plat::AsciiUpper(static_cast<char>(c)) == plat::AsciiUpper(static_cast<char>(b))) {
      return true;
    }
  }
  return false;
}

// Index of the first delimiter among the buffered bytes, or -1.
long FindDelim(const UartPort* p, std::string_view delims) {
  // Bytes that arrive during the scan are left for the next poll. The last index examined is 254.
  uint16_t count = p->inCount;
  for (size_t i = 0; i < count && i < kMaxString; ++i) {
    if (DelimMatch(p, delims, RingAt(p, i))) return static_cast<long>(i);
  }
  return -1;
}

// Waits until ready() holds (ok), the time-out passes (12923) or the abort
// check fires (12926).
template <typename Ready>
ComStatus WaitFor(UartPort* p, uint32_t ticks, Ready ready) {
  TickTimer t = NewTimer(ticks);
  for (;;) {
    // Tested first, so data already present wins over an abort or an expired timer.
    if (ready()) return kComOk;
    if (p->abortCheck(p)) return Report(p, kComAborted);
    if (TimerExpired(t)) return Report(p, kComTimeout);
    plat::Idle();
  }
}

}  // namespace

namespace detail {

void ReleaseRxFlow(UartPort* p) {
  plat::pc::InterruptsOff off;
  // Strictly below the threshold: with hwOnLevel 20, a count of 20 still holds and 19 releases.
  if (p->rxHeld && p->inCount < p->hwOnLevel) {
    p->mcrShadow = static_cast<uint8_t>((p->mcrShadow & ~p->mcrFlowMask) | p->mcrOnBits);
    Out(p, reg::kMcr, p->mcrShadow);
    p->rxHeld = 0;
  }
  if (p->xoffSent && p->inCount < p->xonLevel) {
    p->xoffSent = 0;
    // XON bypasses the transmit ring, so it does not wait behind queued data.
    WriteThr(p, p->xonChar);
  }
}

}  // namespace detail

ComStatus PutChar(UartPort* p, uint8_t b) {
  plat::pc::InterruptsOff off;
  if (p->outCount >= p->outSize) return Report(p, kComBufferFull);
  *p->outHead = b;
  if (++p->outHead == p->outEnd) p->outHead = p->outStart;
  ++p->outCount;
  // While the transmitter is busy its interrupt will fetch this byte. If flow holds output, txIdle
  // stays set and each later PutChar tries again.
  if (p->txIdle) TrySend(p);
  return kComOk;
}

ComStatus PutString(UartPort* p, std::string_view s) {
  // Makes the call all or nothing: with 90 of 100 bytes used, 10 more are queued and 11 are
  // refused. With kOptNoRoomCheck, the bytes before a failing PutChar stay queued.
  if (!(p->options & kOptNoRoomCheck) && s.size() > size_t{p->outSize} - p->outCount) {
    return Report(p, kComBufferFull);
  }
  for (char c : s) {
    if (const ComStatus put = PutChar(p, static_cast<uint8_t>(c)); !put.ok()) return put;
  }
  return kComOk;
}

bool TransReady(UartPort* p) { return p->outCount < p->outSize; }
uint16_t OutBuffUsed(UartPort* p) { return p->outCount; }
bool CharReady(UartPort* p) { return p->inCount != 0; }
uint16_t InBuffUsed(UartPort* p) { return p->inCount; }

ComStatus DrainOut(UartPort* p, uint32_t ticks) {
  // An empty ring means the last byte was handed to the UART, not that it has left the line.
  return WaitFor(p, ticks, [p] { return p->outCount == 0; });
}

ByteRead GetChar(UartPort* p) {
  if (p->inCount == 0) return {0xFF, Report(p, kComNoChar)};
  uint8_t b = RingAt(p, 0);
  DropIn(p, 1);
  uint16_t code = kComOk;
  {
    plat::pc::InterruptsOff off;
    // The errors are latched for the port, not tied to this byte, which is returned either way.
    // One is reported per call, and lostCount survives until no line error outranks it.
    if (p->lsrErrors & reg::kLsrOverrun) {
      code = kComOverrun;
    } else if (p->lsrErrors & reg::kLsrParity) {
      code = kComParity;
    } else if (p->lsrErrors & reg::kLsrFraming) {
      code = kComFraming;
    } else if (p->lostCount != 0) {
      code = kComBufferFull;
      p->lostCount = 0;
    }
    // Clears all three bits, although only the first match was reported.
    p->lsrErrors &= static_cast<uint8_t>(
        ~(reg::kLsrOverrun | reg::kLsrParity | reg::kLsrFraming));
  }
  const ComStatus status = code != kComOk ? Report(p, code) : ComStatus(kComOk);
  ReleaseRxFlow(p);
  return {b, status};
}

ByteRead PeekChar(UartPort* p, uint16_t n, uint32_t timeoutTicks) {
  // More than inSize bytes can never be buffered, so such a wait could not succeed. Position 1 is
  // the oldest byte.
  if (n == 0 || n > p->inSize) return {0xFF, Report(p, kComBadArgument)};
  const ComStatus waited = WaitFor(p, timeoutTicks, [p, n] { return p->inCount >= n; });
  if (!waited.ok()) return {0xFF, waited};
  return {RingAt(p, n - 1u), kComOk};
}

StringRead GetString(UartPort* p, std::string_view delims, uint32_t timeoutTicks) {
  if (delims.empty()) return {{}, Report(p, kComBadArgument)};
  long at = -1;
  const ComStatus waited = WaitFor(p, timeoutTicks, [&] {
    at = FindDelim(p, delims);
    return at >= 0 || p->inCount >= kMaxString;
  });
  const bool got = waited.ok();
  size_t take = 0, keep = 0;
  if (got && at >= 0) {
    // take counts bytes removed and keep bytes returned. For "OK" and a carriage return as
    // delimiter, at is 2, take 3 and keep 2.
    take = static_cast<size_t>(at) + 1;
    keep = (p->options & kOptKeepDelimiter) ? take : take - 1;
  } else if (got) {
    take = keep = kMaxString;  // a full string without a delimiter
  } else if (p->options & kOptPartialRead) {
    // Without kOptPartialRead a failed wait removes nothing, and the bytes stay for a later call.
    take = keep = p->inCount < kMaxString ? p->inCount : kMaxString;
  }
  std::string s;
  s.reserve(keep);
  for (size_t i = 0; i < keep; ++i) s.push_back(static_cast<char>(RingAt(p, i)));
  if (take) {
    DropIn(p, take);
    ReleaseRxFlow(p);
  }
  return {s, waited};
}

void FlushIn(UartPort* p) {
  bool held;
  {
    plat::pc::InterruptsOff off;
    p->inTail = p->inHead;
    p->inCount = 0;
    held = p->rxHeld;
  }
  if (held) {
    uint8_t mcr = static_cast<uint8_t>((p->mcrShadow & ~p->mcrFlowMask) | p->mcrOnBits);
    p->rxHeld = 0;
    SetModemLines(p, mcr & reg::kMcrDtr, mcr & reg::kMcrRts);
  }
  plat::pc::InterruptsOff off;
  if (p->xoffSent) {
    p->xoffSent = 0;
    WriteThr(p, p->xonChar);
  }
}

uint8_t ModemStatus(UartPort* p, uint8_t keepMask) {
  plat::pc::InterruptsOff off;
  uint8_t v = p->msrShadow;
  // The returned value was copied before this, so bits outside keepMask are reported once and then
  // cleared.
  p->msrShadow &= keepMask;
  return v;
}

bool Carrier(UartPort* p) { return ModemStatus(p, 0xFF) & reg::kMsrDcd; }
// 0xFB clears bit 2, the ring edge, so a second call does not report the same edge.
bool RingSeen(UartPort* p) { return ModemStatus(p, 0xFB) & reg::kMsrTeri; }

void SetErrorProc(UartPort* p, PortErrorProc proc) {
  // Null selects the default, so the pointer can be called without a test.
  p->errorProc = proc ? proc : &DefaultErrorProc;
}

void SetAbortCheck(UartPort* p, PortAbortCheck check) {
  p->abortCheck = check ? check : &DefaultAbortCheck;
}

}  // namespace serial
