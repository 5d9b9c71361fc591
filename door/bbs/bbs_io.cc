#include "door/bbs/bbs_io.h"

#include "door/bbs/activity_log.h"
#include "isam/engine.h"
#include "platform/clock.h"

namespace door {

void ShowProgress(const BbsScreen& s, std::string_view text) {
  if (s.progress) s.progress(std::string("\xFE ") + std::string(text));
}

void ShowLine(const BbsScreen& s, std::string_view text) {
  if (s.line) s.line(text);
}

bool RetryBbsStep(const BbsScreen& s, int* failures, const std::function<void()>& step,
                  std::string_view failLine, std::string_view finalLog) {
  for (;;) {
    step();
    if (isam::EngineOK) return true;
    const uint16_t err = isam::EngineError;
    ++*failures;
    plat::Delay(kBbsRetryMs);
    ShowProgress(s, std::string(failLine) + std::to_string(err) + " Retry#" +
                        std::to_string(*failures));
    if (*failures >= kBbsAttempts) {
      WRITELOG(std::string(finalLog) + std::to_string(err));
      return false;
    }
  }
}

}  // namespace door
