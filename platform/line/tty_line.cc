#include "platform/line/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/line/byte_queue.h"
#include "platform/line/fd_owner.h"

namespace plat::line {
namespace {

// Bytes held between the device and the UART in each direction.
constexpr size_t kQueueSize = 4096;
// PARMRK marks: FF FF is a data byte FFh, FF 00 00 a break, FF 00 c a byte
// c received with a parity or framing error.
constexpr uint8_t kMark = 0xFF;

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {110, B110},     {150, B150},     {300, B300},     {600, B600},
    {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}};

// The nearest standard speed at or below baud (divisors give odd rates).
speed_t SpeedCode(uint32_t baud) {
  speed_t code = B110;
  for (const SpeedEntry& s : kSpeeds) {
    if (s.baud <= baud) code = s.code;
  }
  return code;
}

class TtyLine final : public Line {
 public:
  TtyLine(FdOwner fd, bool hasModemLines)
      : fd_(std::move(fd)), modemLines_(hasModemLines), in_(kQueueSize), out_(kQueueSize) {}

  // A hung-up device stays readable (end of file): it is not waited on then,
  // or every wait would return at once.
  int Fd() const override { return in_.room() >= 3 && !dead_ && !hungUp_ ? fd_.get() : -1; }

  void Poll() override {
    ReadDevice();
    WriteDevice();
  }

  void SetFraming(const Framing& f) override {
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) return;
    cfsetispeed(&t, SpeedCode(f.baud));
    cfsetospeed(&t, SpeedCode(f.baud));
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[(f.dataBits - 5) & 3];
    if (f.stopBits == 2) t.c_cflag |= CSTOPB;
    switch (f.parity) {
      case Parity::kNone: break;
      case Parity::kOdd: t.c_cflag |= PARENB | PARODD; break;
      case Parity::kEven: t.c_cflag |= PARENB; break;
      case Parity::kMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case Parity::kSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (f.parity == Parity::kNone) {
      t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    } else {
      t.c_iflag |= INPCK;
    }
    tcsetattr(fd_.get(), TCSANOW, &t);
  }

  void SetControl(bool dtr, bool rts) override {
    if (!modemLines_) return;
    int bits = TIOCM_DTR | TIOCM_RTS;
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = bits & ~on;
    if (on) ioctl(fd_.get(), TIOCMBIS, &on);
    if (off) ioctl(fd_.get(), TIOCMBIC, &off);
  }

  void SetBreak(bool on) override {
    ioctl(fd_.get(), on ? TIOCSBRK : TIOCCBRK);
  }

  size_t Receive(uint8_t* buf, size_t max) override {
    size_t n = in_.Pop(buf, max);
    if (n < max) {
      ReadDevice();
      n += in_.Pop(buf + n, max - n);
    }
    return n;
  }

  size_t Transmit(const uint8_t* buf, size_t n) override {
    if (hungUp_) return n;
    size_t k = out_.Push(buf, n);
    if (out_.size() >= kQueueSize / 2) WriteDevice();
    return k;
  }

  ModemInputs Inputs() override {
    // Without modem lines the device is ready, and carrier is present while
    // the far end is open.
    if (!modemLines_) return ModemInputs{true, true, false, !dead_ && !hungUp_};
    int bits = 0;
    if (ioctl(fd_.get(), TIOCMGET, &bits) != 0) return ModemInputs{};
    return ModemInputs{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0,
                       (bits & TIOCM_RI) != 0, (bits & TIOCM_CD) != 0};
  }

  size_t Pending() const override { return in_.size(); }

  bool TakeBreak() override {
    bool b = breakSeen_;
    breakSeen_ = false;
    return b;
  }

  std::string Problem() const override { return problem_; }

 private:
  // Reads what the device has (while there is room) and decodes the marks.
  void ReadDevice() {
    if (dead_) return;
    uint8_t buf[512];
    while (in_.room() >= sizeof buf / 2) {
      size_t want = std::min(sizeof buf - pending_, in_.room() - pending_);
      memcpy(buf, pendingBytes_, pending_);
      ssize_t r = read(fd_.get(), buf + pending_, want);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (r == 0) {
        // Nothing waiting (the device is read without waiting), or a
        // pseudo-terminal whose other side closed: poll tells them apart.
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
          HangUp();
        } else {
          hungUp_ = false;
        }
        return;
      }
      if (r < 0) {
        if (errno == EIO) {
          HangUp();
          return;
        }
        dead_ = true;
        problem_ = strerror(errno);
        return;
      }
      hungUp_ = false;
      Decode(buf, pending_ + static_cast<size_t>(r));
    }
  }

  void Decode(const uint8_t* p, size_t n) {
    pending_ = 0;
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != kMark) {
        in_.Push(p[i]);
        continue;
      }
      size_t left = n - i - 1;
      if (left >= 1 && p[i + 1] == kMark) {
        in_.Push(kMark);
        i += 1;
      } else if (left >= 1 && p[i + 1] != 0) {
        in_.Push(kMark);  // not a mark after all
      } else if (left < 2) {
        pending_ = n - i;  // an incomplete mark: keep it for the next read
        memcpy(pendingBytes_, p + i, pending_);
        return;
      } else if (p[i + 2] == 0) {
        breakSeen_ = true;
        i += 2;
      } else {
        in_.Push(p[i + 2]);  // a byte with a line error: kept as it is
        i += 2;
      }
    }
  }

  void WriteDevice() {
    while (!out_.empty() && !dead_) {
      uint8_t buf[1024];
      size_t n = out_.Peek(buf, sizeof buf);
      ssize_t w = write(fd_.get(), buf, n);
      if (w < 0 && errno == EIO) HangUp();
      if (w <= 0) return;  // full: try later
      out_.Drop(static_cast<size_t>(w));
    }
  }

  // The far end of a pseudo-terminal closed: no carrier until it opens
  // again, and what waits for it or is sent meanwhile goes nowhere, as on a
  // line without a peer.
  void HangUp() {
    hungUp_ = true;
    out_.Clear();
  }

  FdOwner fd_;
  bool modemLines_;
  ByteQueue in_;
  ByteQueue out_;
  uint8_t pendingBytes_[3] = {};
  size_t pending_ = 0;
  bool breakSeen_ = false;
  bool hungUp_ = false;
  bool dead_ = false;
  std::string problem_;
};

}  // namespace

std::unique_ptr<Line> OpenTtyLine(const std::string& device, std::string* error) {
  FdOwner owned(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  const int fd = owned.get();
  if (!owned.IsOpen()) {
    *error = strerror(errno);
    return nullptr;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    *error = "not a serial device";
    return nullptr;
  }
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | IXON | IXOFF);
  t.c_iflag |= PARMRK;
  t.c_cflag |= CREAD | CLOCAL;  // carrier is watched through the MSR
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  int bits = 0;
  bool modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  return std::make_unique<TtyLine>(std::move(owned), modemLines);
}

}  // namespace plat::line
