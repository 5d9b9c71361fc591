// Throughput of the serial path — driver, emulated UART, host serial device
// backend — over a socat pseudo-terminal pair at 115,200 baud, and the CPU a
// program uses while it waits on a quiet line.
//
//   serial_bench [--benchmark_...]
//
// Receive: the far end writes at the line rate (11,520 bytes a second) and,
// separately, as fast as the pseudo-terminal takes it; the door side reads
// with GetChar between idle waits and checks every byte; the paced rate is
// taken over the steady middle three seconds.  Transmit: the door
// side writes with PutChar, waiting for room as the console does; the far
// end reads.  A pseudo-terminal does not pace at the baud rate, so the
// unpaced figures are the path's capacity.  Idle: a door-like loop
// (CharReady, then plat::Idle) on a quiet line for three seconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/comstatus.h"
#include "serial/uartport.h"
#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/pc/machine.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint32_t kBaud = 115200;
constexpr double kLineRate = kBaud / 10.0;  // bytes a second, 8N1
constexpr size_t kBytes = 11520 * 4;        // four seconds at the line rate

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// socat's pseudo-terminal pair, our end on the emulated COM1.
struct Rig {
  pid_t socat = -1;
  int far = -1;
  serial::PortOwner owned;
  serial::UartPort* port = nullptr;
  std::string dir;

  bool Start() {
    dir = "/tmp/rb_serial_bench_" + std::to_string(getpid());
    std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0) return false;
    int p[2];
    if (pipe(p) != 0) return false;
    socat = fork();
    if (socat == 0) {
      dup2(p[1], 2);
      std::string a = "pty,raw,echo=0,link=" + dir + "/a";
      std::string b = "pty,raw,echo=0,link=" + dir + "/b";
      execlp("socat", "socat", "-d", "-d", a.c_str(), b.c_str(), nullptr);
      _exit(127);
    }
    close(p[1]);
    std::string log;
    for (double end = Seconds() + 10; log.find("starting data transfer") == std::string::npos;) {
      pollfd pf{p[0], POLLIN, 0};
      if (Seconds() > end || poll(&pf, 1, 200) < 0) return false;
      char buf[512];
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n > 0) log.append(buf, static_cast<size_t>(n));
    }
    far = open((dir + "/b").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(far, &t);
    cfmakeraw(&t);
    tcsetattr(far, TCSANOW, &t);
    std::string error;
    auto line = plat::line::OpenLine("tty:" + dir + "/a", &error);
    if (!line) return false;
    plat::pc::InstallUart(kCom1, 4, plat::pc::UartType::k16550A, std::move(line));
    owned = serial::OpenPort(0, kCom1, 4, 0x0C, kBaud, 0, 8, 1, 256, 256, 0x0047).port;
    port = owned.get();
    if (!port) return false;
    serial::SetFifo(kCom1, true, 0);
    return true;
  }
  ~Rig() {
    owned.reset();
    plat::pc::ResetMachine();
    if (far >= 0) close(far);
    if (socat > 0) {
      kill(socat, SIGTERM);
      waitpid(socat, nullptr, 0);
    }
  }
};

uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

void Receive(benchmark::State& state, bool paced) {
  for (auto _ : state) {
    Rig rig;
    if (!rig.Start()) {
      state.SkipWithError("no pseudo-terminal pair (is socat installed?)");
      return;
    }
    size_t sent = 0, got = 0, wrong = 0;
    // The paced rate is measured over the steady middle of the run, between
    // half a second after the start and half a second before the end.
    const double winStart = 0.5, winEnd = kBytes / kLineRate - 0.5;
    size_t gotAtStart = 0, gotAtEnd = 0;
    double t0 = Seconds();
    while (got < kBytes && Seconds() - t0 < 60) {
      double t = Seconds() - t0;
      if (t < winStart) gotAtStart = got;
      if (t < winEnd) gotAtEnd = got;
      size_t due = paced ? std::min(kBytes, static_cast<size_t>((Seconds() - t0) * kLineRate) + 1)
                         : kBytes;
      while (sent < due) {
        uint8_t buf[1024];
        size_t n = std::min(sizeof buf, due - sent);
        for (size_t i = 0; i < n; ++i) buf[i] = Pattern(sent + i);
        ssize_t w = write(rig.far, buf, n);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
      }
      while (serial::CharReady(rig.port)) {
        const serial::ByteRead r = serial::GetChar(rig.port);
        if (r.byte != Pattern(got) || !r.status.ok()) ++wrong;
        ++got;
      }
      plat::Idle();
    }
    double secs = Seconds() - t0;
    state.SetIterationTime(secs);
    double rate = paced ? (gotAtEnd - gotAtStart) / (winEnd - winStart) : got / secs;
    state.counters["bytes_per_s"] = rate;
    state.counters["pct_of_line_rate"] = 100.0 * rate / kLineRate;
    state.counters["lost_or_wrong"] = static_cast<double>(kBytes - got + wrong);
  }
}

void Transmit(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    if (!rig.Start()) {
      state.SkipWithError("no pseudo-terminal pair (is socat installed?)");
      return;
    }
    size_t put = 0, got = 0, wrong = 0;
    double t0 = Seconds();
    while (got < kBytes && Seconds() - t0 < 60) {
      while (put < kBytes && serial::TransReady(rig.port)) {
        (void)serial::PutChar(rig.port, Pattern(put++));  // there is room: it takes the byte
      }
      uint8_t buf[4096];
      ssize_t n;
      while ((n = read(rig.far, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] != Pattern(got)) ++wrong;
          ++got;
        }
      }
      plat::Idle();
    }
    double secs = Seconds() - t0;
    state.SetIterationTime(secs);
    state.counters["bytes_per_s"] = got / secs;
    state.counters["pct_of_line_rate"] = 100.0 * got / secs / kLineRate;
    state.counters["lost_or_wrong"] = static_cast<double>(kBytes - got + wrong);
  }
}

void IdleLine(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    if (!rig.Start()) {
      state.SkipWithError("no pseudo-terminal pair (is socat installed?)");
      return;
    }
    double t0 = Seconds(), c0 = CpuSeconds();
    while (Seconds() - t0 < 3.0) {
      if (serial::CharReady(rig.port)) (void)serial::GetChar(rig.port);
      plat::Idle();
    }
    double secs = Seconds() - t0;
    state.SetIterationTime(secs);
    state.counters["cpu_pct_of_core"] = 100.0 * (CpuSeconds() - c0) / secs;
  }
}

BENCHMARK_CAPTURE(Receive, paced_at_line_rate, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, unpaced, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Transmit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(IdleLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
