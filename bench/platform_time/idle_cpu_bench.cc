// How much of a core the real clock's waits use.  Runs three polling loops
// of the given length (default 3 s) on the real clock, with a wait source on
// an idle pipe, the way the serial layer and the keyboard sit in a wait:
//   Idle()     a KeyPressed-style loop calling plat::Idle() back to back
//   Delay(ms)  one long Delay
//   hung-up    Idle() with a source whose peer has closed (poll() reports
//              POLLHUP on every call; the wait must not spin on it)
// and prints CPU time (user + system) over wall time for each.  The goal is
// well under 2 % of a core; the program exits 1 when a loop exceeds that.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace {

constexpr double kLimitPercent = 2.0;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class PipeSource final : public plat::WaitSource {
 public:
  explicit PipeSource(int fd) : fd_(fd) {}
  int Fd() const override { return fd_; }
  void Poll() override { ++polls; }
  long polls = 0;

 private:
  int fd_;
};

template <typename Loop>
bool Measure(const char* name, double seconds, PipeSource* src, Loop loop) {
  src->polls = 0;
  const double cpu0 = CpuSeconds();
  const double wall0 = WallSeconds();
  loop(seconds);
  const double cpu = CpuSeconds() - cpu0;
  const double wall = WallSeconds() - wall0;
  const double percent = 100.0 * cpu / wall;
  std::printf("%-9s wall %.3f s  cpu %.4f s  = %.3f %% of a core  (%ld polls)\n", name, wall, cpu,
              percent, src->polls);
  return percent < kLimitPercent;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  int quiet[2], hung[2];
  if (pipe(quiet) != 0 || pipe(hung) != 0) return 2;
  close(hung[1]);  // reading end now reports hang-up forever

  PipeSource quietSrc(quiet[0]);
  PipeSource hungSrc(hung[0]);
  bool ok = true;

  plat::AddWaitSource(&quietSrc);
  ok &= Measure("Idle()", seconds, &quietSrc, [](double s) {
    const double end = WallSeconds() + s;
    while (WallSeconds() < end) plat::Idle();
  });
  ok &= Measure("Delay(ms)", seconds, &quietSrc,
                [](double s) { plat::Delay(static_cast<uint32_t>(s * 1000)); });
  plat::RemoveWaitSource(&quietSrc);

  plat::AddWaitSource(&hungSrc);
  ok &= Measure("hung-up", seconds, &hungSrc, [](double s) {
    const double end = WallSeconds() + s;
    while (WallSeconds() < end) plat::Idle();
  });
  plat::RemoveWaitSource(&hungSrc);

  std::printf("%s (limit %.1f %%)\n", ok ? "OK" : "TOO BUSY", kLimitPercent);
  return ok ? 0 : 1;
}
