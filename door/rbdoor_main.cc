// RBDOOR: the callback-verification door, started by the BBS for one caller.
//   rbdoor            a normal run on the drop file's port
//   rbdoor /L [/U]    a local test run; /U adds the caller record to the report
#include <string>
#include <vector>

#include "door/main_flow.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  plat::ProcessStart(argc, argv);
  door::RunDoor(plat::Args());
}
