// rbuser: the register editor (RBUSER), run by the sysop in the directory
// that holds RBCFG.DAT.  Takes no arguments.
#include "common/program_info.h"
#include "isam/engine.h"
#include "platform/process.h"
#include "useredit/rbuser.h"

namespace {

// Passed to AnswerInfoRequest under the program's name. The exit codes listed at its end are those
// RunRbuser returns: kExitNoMemory is 0 like kExitDone, so a script cannot tell a lack of memory
// from a normal quit.
constexpr const char* kUsage =
    "usage: rbuser\n"
    "The register editor: browse, add, change and delete the verified numbers\n"
    "in RBDATA.  Run it in the directory that holds RBCFG.DAT; RBDATA is\n"
    "RB_DB_PATH + RBDATA (RBCFG.XPT's names).\n"
    "\n"
    "Browser keys:\n"
    "  Up, Down, PgUp, PgDn, Home, End   move\n"
    "  ALT-A (Esc a)                     add an entry\n"
    "  ALT-D (Esc d)                     delete the highlighted entry\n"
    "  Enter                             edit the highlighted entry\n"
    "  F1                                toggle the sort: number / name\n"
    "  Esc                               quit\n"
    "Entry screen keys:\n"
    "  Ctrl-Enter saves; in a terminal also Ctrl-J, or the sequences\n"
    "  ESC [13;5u and ESC [27;5;13~ that terminals send for Ctrl-Enter.\n"
    "  Esc aborts; Enter, Tab, Up and Down move between the fields.\n"
    "\n"
    "Environment: RB_STATION (1..50, default 50) is the station number when\n"
    "NET_TYPE is MSNET; it must be one that no running node uses (NONET:\n"
    "single-user; CBISNET, NOVELL, MOS386: RB_NET_CONNECTION, RB_NET_TASK).\n"
    "Exit status: 0 after a quit (and when memory is short), 1 when RBCFG.DAT\n"
    "or RBDATA.DAT is missing or RBDATA cannot be opened.\n";

}  // namespace

// ProcessStart comes first because the argument list is then read back through plat::Args(), not
// from argv; only argv[0] is taken directly, to put the program name at the front.
int main(int argc, char** argv) {
  plat::ProcessStart(argc, argv);
  std::vector<std::string> args{argv[0]};
  args.insert(args.end(), plat::Args().begin(), plat::Args().end());
  // An information request ends the program here, before EngineStart, so it needs neither a
  // configuration nor a register.
  if (rb::AnswerInfoRequest(args, "rbuser", kUsage)) plat::ProgramExit(0);
  isam::EngineStart();
  // RunRbuser has closed the set and put the screen back by the time its code reaches ProgramExit.
  plat::ProgramExit(rbuser::RunRbuser());
}
