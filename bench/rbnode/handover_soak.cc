// One call handed from a board in DOSBox to a door and back, many times in
// a row, every byte checked.  The real dosbox, headless, runs the board
// stand-in (tests/rbnode/board_standin.asm) with ROUNDS rounds on its soft
// modem; rbnode holds the node's line (its built-in modem emulator) and
// runs the echo door (echo_door.cc) each time the board runs RBDOOR.COM.
// The caller here dials that line and, each round, types a line for the
// board and, as soon as the board says it runs the door, the line for the
// door: typed ahead while the call is being handed over.
//
//   handover_soak [ROUNDS]      (default 100)
//
// Everything the caller receives must be exactly what the board and the
// door sent, in order: a byte lost, doubled or out of place stops the run
// at the first difference (exit code 1).  Prints the time of the two
// hand-overs of a round (board to door: from the board's last line to the
// door's first; door to board: from the door's last to the board's next),
// median, lowest and highest, and the CPU rbnode and DOSBox used.  Exit
// code 77 (skipped) when dosbox or stdbuf is not installed.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_dir.h"
#include "platform/line/net_address.h"
#include "platform/process_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSkipped = 77;
constexpr int kStepGuardMs = 30000;  // for each text to come

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  for (std::size_t at = 0; at <= p.size();) {
    std::size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

uint16_t FreePort() {
  std::string error;
  const plat::line::FdOwner fd = plat::line::ListenTcp("127.0.0.1:0", &error);
  return plat::line::LocalPort(fd.get());  // closed as it goes: the port is free again
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(stat, s);
  std::size_t at = s.rfind(')');
  if (at == std::string::npos) return 0;
  std::vector<std::string> fields;
  for (std::size_t i = at + 2; i < s.size();) {
    std::size_t end = s.find(' ', i);
    fields.push_back(s.substr(i, end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  if (fields.size() < 13) return 0;  // utime and stime are fields 14 and 15
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  std::printf("%-16s median %7.1f ms, lowest %7.1f, highest %7.1f (%zu)\n", what,
              ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

// The caller's end of the call: a TCP connection to the line's modem.
class Caller {
 public:
  explicit Caller(int fd, plat::ChildProgram* dosbox) : fd_(fd), dosbox_(dosbox) {}
  ~Caller() { close(fd_); }
  // Reads until the expected stream has come up to `until`; false (with
  // the reason printed) at a difference or when it stops coming.
  bool Receive(const std::string& expected, std::size_t until) {
    while (seen_ < until) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {dosbox_->OutputFd(), POLLIN, 0}};
      if (poll(p, dosbox_->OutputFd() >= 0 ? 2 : 1, kStepGuardMs) <= 0) {
        std::printf("nothing came for %d s after byte %zu; expected next: \"%s\"\n",
                    kStepGuardMs / 1000, seen_, Shown(expected.substr(seen_, 40)).c_str());
        return false;
      }
      uint8_t drain[512];
      while (dosbox_->ReadOutput(drain, sizeof drain) > 0) {
      }
      if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        std::printf("the call ended after byte %zu of %zu\n", seen_, expected.size());
        return false;
      }
      for (ssize_t i = 0; i < n; ++i) {
        // The answering modem's answer signal (a NUL on a plain call) opens
        // the call; it is the modem's, not the board's.
        if (seen_ == 0 && !answerSignal_ && buf[i] == '\0') {
          answerSignal_ = true;
          continue;
        }
        if (seen_ >= expected.size() || buf[i] != expected[seen_]) {
          std::printf("byte %zu differs: expected \"%s\", got \"%s\"\n", seen_,
                      Shown(expected.substr(seen_, 40)).c_str(),
                      Shown(std::string(buf + i, static_cast<std::size_t>(n - i)).substr(0, 40)).c_str());
          return false;
        }
        ++seen_;
      }
    }
    return true;
  }
  void Send(const std::string& text) {
    ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    sent_ += text.size();
  }
  // True when the call ends (the board hangs up) with nothing more sent.
  bool Ends() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kStepGuardMs) <= 0) return false;
    char b;
    return recv(fd_, &b, 1, 0) == 0;
  }
  std::size_t seen() const { return seen_; }
  std::size_t sent() const { return sent_; }

 private:
  static std::string Shown(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else out += c;
    }
    return out;
  }
  int fd_;
  plat::ChildProgram* dosbox_;
  std::size_t seen_ = 0, sent_ = 0;
  bool answerSignal_ = false;
};

int ConnectWithin(uint16_t port, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    poll(nullptr, 0, 50);  // rbnode is still opening its line
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  if (rounds < 1 || rounds > 9999) {
    std::fprintf(stderr, "usage: handover_soak [ROUNDS]   (1 to 9999, default 100)\n");
    return 2;
  }
  const std::string dosbox = OnPath("dosbox"), stdbuf = OnPath("stdbuf");
  if (dosbox.empty() || stdbuf.empty() || !fs::exists(RB_BOARD_COM) || !fs::exists(RB_RBDOOR_COM)) {
    std::printf("handover_soak: skipped: needs dosbox, stdbuf and nasm (scripts/deps.sh test)\n");
    return kSkipped;
  }
  const std::string dir = rbbench::MakeScratchDir("handover");
  const std::string node = dir + "/NODE";
  fs::create_directories(node);
  fs::copy_file(RB_BOARD_COM, node + "/BOARD.COM");
  fs::copy_file(RB_RBDOOR_COM, node + "/RBDOOR.COM");
  WriteFile(node + "/DROP.TPL", "the drop file\r\n");
  const uint16_t linePort = FreePort(), dosPort = FreePort();
  WriteFile(dir + "/dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\n"
                                  "pcspeaker=false\n[serial]\nserial1=modem listenport:" +
                                      std::to_string(dosPort) + "\n[autoexec]\nmount c \"" + node +
                                      "\"\nc:\nBOARD.COM CALLINFO.BBS " + std::to_string(rounds) +
                                      "\nexit\n");

  std::string error;
  plat::ChildProgram dos, bridge;
  plat::ChildSpec dosSpec{stdbuf, {"-oL", dosbox, "-conf", dir + "/dosbox.conf", "-noconsole"}, dir,
                          {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir}},
                          dir + "/dosbox.log"};
  if (!dos.Start(dosSpec, &error)) {
    std::printf("handover_soak: dosbox: %s\n", error.c_str());
    return 1;
  }
  std::string said;
  while (said.find("Modem listening") == std::string::npos) {
    pollfd p{dos.OutputFd(), POLLIN, 0};
    uint8_t buf[512];
    if (p.fd < 0 || poll(&p, 1, kStepGuardMs) <= 0) {
      std::printf("handover_soak: DOSBox's modem did not start listening\n");
      return 1;
    }
    said.append(reinterpret_cast<char*>(buf), dos.ReadOutput(buf, sizeof buf));
  }
  plat::ChildSpec nodeSpec{RB_RBNODE,
                           {"--line", "modem:listen=127.0.0.1:" + std::to_string(linePort), "--board",
                            "127.0.0.1:" + std::to_string(dosPort), "--dir", node, "--door", RB_ECHO_DOOR},
                           dir, {}, dir + "/rbnode.log"};
  if (!bridge.Start(nodeSpec, &error)) {
    std::printf("handover_soak: rbnode: %s\n", error.c_str());
    return 1;
  }
  const int fd = ConnectWithin(linePort, 5000);
  if (fd < 0) {
    std::printf("handover_soak: rbnode's line does not answer\n");
    return 1;
  }

  // What the board and the door say, in order; the places the caller
  // types at (and the times are taken at).
  struct Mark {
    std::size_t at;    // once the stream has come this far
    std::string type;  // what the caller types then ("" none)
  };
  std::vector<Mark> marks;
  struct Round {
    std::size_t boardLast, doorFirst, doorLast, boardNext;
  };
  std::vector<Round> round(static_cast<std::size_t>(rounds));
  std::string expected = "Welcome to the stand-in board\r\n";
  for (int k = 1; k <= rounds; ++k) {
    const std::string n = std::to_string(k);
    Round& r = round[static_cast<std::size_t>(k - 1)];
    expected += "Board round " + n + ": type a line\r\n";
    if (k > 1) round[static_cast<std::size_t>(k - 2)].boardNext = expected.size();
    marks.push_back({expected.size(), "caller " + n + " board\r"});
    expected += "Board got: caller " + n + " board\r\nBoard: running the door\r\n";
    marks.push_back({r.boardLast = expected.size(), "caller " + n + " door\r"});  // typed ahead
    expected += "Door: type a line\r\n";
    marks.push_back({r.doorFirst = expected.size(), ""});
    expected += "Door got: caller " + n + " door\r\n";
    marks.push_back({r.doorLast = expected.size(), ""});
  }
  expected += "Back at the board (the door's exit code 0)\r\n";
  marks.push_back({round.back().boardNext = expected.size(), ""});

  Caller caller(fd, &dos);
  const auto start = Clock::now();
  std::vector<Clock::time_point> when(expected.size() + 1);
  bool ok = true;
  for (const Mark& m : marks) {
    if (!(ok = caller.Receive(expected, m.at))) break;
    when[m.at] = Clock::now();
    if (!m.type.empty()) caller.Send(m.type);
  }
  const bool ended = ok && caller.Ends();
  const double wall = Ms(Clock::now() - start) / 1000;
  const double nodeCpu = CpuSeconds(bridge.Pid()), dosCpu = CpuSeconds(dos.Pid());
  std::vector<double> toDoor, toBoard;
  for (const Round& r : round) {
    if (!ok) break;
    toDoor.push_back(Ms(when[r.doorFirst] - when[r.boardLast]));
    toBoard.push_back(Ms(when[r.boardNext] - when[r.doorLast]));
  }
  bridge.Stop(3000);
  dos.Stop(3000);
  std::printf("handover_soak: %d rounds, %zu bytes received, %zu sent, %s\n", rounds, caller.seen(),
              caller.sent(),
              ok && ended ? "every byte as sent (none lost, doubled or out of place)"
                          : ok ? "but the call did not end after the last line" : "FAILED");
  if (ok) {
    Report("board to door", toDoor);
    Report("door to board", toBoard);
    std::printf("wall %.1f s; CPU: rbnode %.2f s (%.1f %% of a core), DOSBox %.2f s (%.1f %%)\n", wall,
                nodeCpu, 100 * nodeCpu / wall, dosCpu, 100 * dosCpu / wall);
  }
  if (ok && ended) {
    fs::remove_all(dir);
  } else {
    std::printf("logs: %s/rbnode.log, %s/dosbox.log\n", dir.c_str(), dir.c_str());
  }
  return ok && ended ? 0 : 1;
}
