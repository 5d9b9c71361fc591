// rbnode: the Linux side of a BBS node whose board runs in a DOS emulator.
// It holds the node's line, gives the board the emulator's soft modem as
// its modem, and runs the door (rbdoor) whenever the board runs RBDOOR.COM
// in the door's place (tools/rbnode/node_bridge.h, tools/rbnode/dos_link.h).
//
//   rbnode --line SETTING --board HOST:PORT --dir DIRECTORY [--door PROGRAM]
//          [--rings N] [--init COMMAND] [--baud N]
//
// Each event goes to standard error, one line with the date and time.  Runs
// until stopped by a signal; SIGTERM (a service manager's stop) ends it with
// exit code 0, the door of a run in progress with it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/program_info.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/line/line.h"
#include "platform/line/modem_emulator.h"
#include "platform/line/net_address.h"
#include "platform/process.h"
#include "tools/rbnode/node_parts.h"

namespace {

constexpr const char* kUsage =
    "usage: rbnode --line SETTING --board HOST:PORT --dir DIRECTORY [--door PROGRAM]\n"
    "              [--rings N] [--init COMMAND] [--baud N]\n"
    "  --line   the node's line, as RB_COMn names one: tty:DEVICE, rfc2217:HOST:PORT\n"
    "           or modem:OPTIONS\n"
    "  --board  the DOS emulator's soft modem (serial1=modem listenport:PORT)\n"
    "  --dir    the node directory, where the board runs RBDOOR.COM\n"
    "  --door   the door program (default: rbdoor beside rbnode, else on PATH)\n"
    "  --rings  rings before rbnode answers with ATA (default 1; 0: the modem answers)\n"
    "  --init   a command for the modem at start and after each call (e.g. ATZ)\n"
    "  --baud   the line's speed (default 38400)\n";
constexpr uint32_t kDefaultBaud = 38400;
constexpr unsigned kMaxRings = 255;

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Refuse(const std::string& what) {
  std::fprintf(stderr, "rbnode: %s\n", what.c_str());
  return 2;
}

void LogEvent(const std::string& event) {
  const plat::DateTime t = plat::Now();
  std::fprintf(stderr, "%04u-%02u-%02u %02u:%02u:%02u rbnode: %s\n", unsigned{t.year},
               unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
               unsigned{t.second}, event.c_str());
  std::fflush(stderr);
}

bool IsDirectory(const std::string& path) {
  uint8_t attr = 0;
  return plat::DosGetAttr(path, &attr) == plat::kDosOk && (attr & plat::kAttrDirectory) != 0;
}

bool IsFile(const std::string& path) {
  uint8_t attr = 0;
  return plat::DosGetAttr(path, &attr) == plat::kDosOk && (attr & plat::kAttrDirectory) == 0;
}

// rbdoor beside this program (an installed tree), else the first on PATH.
std::string DefaultDoor() {
  const std::string beside = plat::ProgramDir() + "/rbdoor";
  if (IsFile(beside)) return beside;
  const std::string path = plat::GetEnv("PATH");
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(at, end - at);
    if (!dir.empty() && IsFile(dir + "/rbdoor")) return dir + "/rbdoor";
    at = end + 1;
  }
  return {};
}

// A descriptor for the clock's waits (its owner does the polling).
class FdSource final : public plat::WaitSource {
 public:
  explicit FdSource(std::function<int()> fd) : fd_(std::move(fd)) {}
  int Fd() const override { return fd_(); }
  void Poll() override {}

 private:
  std::function<int()> fd_;
};

struct Options {
  std::string line, board, dir, door;
  rbnode::BridgeSettings bridge;
};

int ParseOptions(const std::vector<std::string>& args, Options* o) {
  o->bridge.framing.baud = kDefaultBaud;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Usage();
    const std::string& k = args[i];
    const std::string& v = args[i + 1];
    if (k == "--line") {
      o->line = v;
    } else if (k == "--board") {
      std::string host;
      uint16_t port = 0;
      if (!plat::line::SplitHostPort(v, &host, &port) || port == 0) {
        return Refuse("--board " + v + ": not HOST:PORT");
      }
      o->board = v;
    } else if (k == "--dir") {
      o->dir = v;
    } else if (k == "--door") {
      o->door = v;
    } else if (k == "--rings") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n > kMaxRings) return Refuse("--rings " + v + ": not 0 to 255");
      o->bridge.answerRings = static_cast<unsigned>(n);
    } else if (k == "--init") {
      o->bridge.initCommand = v;
    } else if (k == "--baud") {
      if (!plat::line::ParseModemSpeed(v, &o->bridge.framing.baud)) {
        return Refuse("--baud " + v + ": not a speed (a number such as 38400)");
      }
    } else {
      return Usage();
    }
  }
  if (o->line.empty() || o->board.empty() || o->dir.empty()) return Usage();
  if (!IsDirectory(o->dir)) return Refuse(o->dir + ": not a directory");
  if (o->door.empty()) o->door = DefaultDoor();
  if (o->door.empty()) return Refuse("rbdoor: not found beside rbnode or on PATH (name it with --door)");
  if (!IsFile(o->door)) return Refuse(o->door + ": no such program");
  o->bridge.nodeDir = o->dir;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbnode", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  Options options;
  if (int bad = ParseOptions(plat::Args(), &options)) return bad;
  plat::EndNormallyOnTerm();

  std::string error;
  std::unique_ptr<plat::line::Line> line = plat::line::OpenLine(options.line, &error);
  if (!line) {
    std::fprintf(stderr, "rbnode: %s: %s\n", options.line.c_str(), error.c_str());
    return 1;
  }
  rbnode::SoftModemLine board(options.board);
  rbnode::ChildDoor door(options.door, options.dir);
  rbnode::ServerDoorPort doorPort;
  rbnode::NodeBridge bridge(options.bridge, *line, board, door, doorPort, LogEvent);
  // The door's port: on a loopback address, for the door rbnode runs.
  plat::line::Rfc2217Server server(&bridge);
  if (!server.Listen("127.0.0.1:0", &error)) {
    std::fprintf(stderr, "rbnode: the door's port: %s\n", error.c_str());
    return 1;
  }
  door.SetPort(server.ListenPort());
  doorPort.Attach(&server);
  plat::AddExitProc([&door] { door.Stop(); });

  FdSource serverFd([&server] { return server.Fd(); });
  FdSource boardFd([&board] { return board.Fd(); });
  FdSource doorFd([&door] { return door.Fd(); });
  plat::AddWaitSource(line.get());
  plat::AddWaitSource(&serverFd);
  plat::AddWaitSource(&boardFd);
  plat::AddWaitSource(&doorFd);
  LogEvent("line " + options.line + ", board " + options.board + ", node directory " +
           options.dir + ", door " + options.door);
  bridge.Start();
  for (;;) {
    server.Poll();
    board.PollConnection();
    bridge.Poll();
    if (!line->Problem().empty()) {
      LogEvent("the line failed: " + line->Problem());
      plat::ProgramExit(1);
    }
    plat::Idle();
  }
}
