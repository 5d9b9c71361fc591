// RBDOOR: the callback-verification door, started by the BBS for one caller.
//   rbdoor            a normal run on the drop file's port
//   rbdoor /L [/U]    a local test run; /U adds the caller record to the report
#include <string>
#include <vector>

#include "common/program_info.h"
#include "door/main_flow.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "usage: rbdoor [/L [/U]]\n"
    "  Started by the BBS in the node's directory for the caller on line: reads\n"
    "  RBCFG.DAT and the drop file, screens the caller's number and calls back.\n"
    "  /L  a local test run at this keyboard (no port is opened), ending with a\n"
    "      report of what the door would do\n"
    "  /U  (after /L) the report also dumps the caller record\n"
    "  Any other argument is ignored: a board may pass its own.\n";

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbdoor", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  door::RunDoor(plat::Args());
}
