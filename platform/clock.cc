// The program's clock: the real one unless a test installed another.
#include "platform/clock.h"

namespace plat {
namespace {

Clock* g_installed = nullptr;  // not owned; nullptr = the real clock

Clock& Real() {
  static RealClock real;
  return real;
}

}  // namespace

Clock& TheClock() { return g_installed != nullptr ? *g_installed : Real(); }

Clock* SetClock(Clock* c) {
  Clock* old = g_installed;
  g_installed = c;
  return old != nullptr ? old : &Real();
}

}  // namespace plat
