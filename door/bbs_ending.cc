#include "door/bbs_ending.h"

#include "door/bbs/activity_log.h"
#include "door/bbs/mail.h"
#include "door/console/console.h"
#include "door/work_buffers.h"
#include "door/sysop_screen.h"
#include "door/shutdown.h"
#include "isam/engine.h"
#include "isam/shared.h"

namespace door {

const BbsOutput& SysopScreen() {
  static const BbsOutput screen{
      [](std::string_view line) { SysopLine(line); },
      [](std::string_view line) { LocalLine(line); },
      [](std::string_view line) { WriteLog(line); },
  };
  return screen;
}

BbsFiles& TheBbsFiles() {
  static BbsFiles files;
  return files;
}

void Follow(const BbsResult& r) {
  switch (r.end) {
    case BbsEnd::kGoOn: return;
    case BbsEnd::kShutdown: Shutdown();
    case BbsEnd::kEndAtOnce: EndRun(kExitDone);
    case BbsEnd::kMailFatal: MailFatal(r.error, r.text);
  }
  Shutdown();
}

uint8_t* MessageBuffer() {
  if (uint8_t* b = TheWorkBuffers().message.get()) return b;
  static uint8_t spare[kMessageBytes];
  return spare;
}

void MailFatal(uint16_t error, std::string_view text) {
  isam::UnlockAllFileSets();
  isam::CloseAllFileSets();
  WriteMailFatal(TheBbsFiles().mail, error, text);
  ResetBbsFiles(TheBbsFiles());
  EndRun(kExitDone);
}

}  // namespace door
