// rbmodem: the built-in Hayes modem emulator as a program of its own.  Its
// terminal side is a network serial port (RFC 2217) on a loopback address,
// or a plain TCP port of raw bytes for a terminal program, or both (one
// client at a time between them); its telephone line a TCP listener plus a
// phone book.  A program that opens the port later (RB_COMn=rfc2217:HOST:
// PORT) takes over a call in progress: the call stays up while no program
// holds the port, as a real modem's does while DTR stays raised.  What the
// modem sends while no program holds the port is lost, as on a closed UART.
//
//   rbmodem [--listen HOST:PORT] [--plain HOST:PORT] [--phone-line HOST:PORT]
//           [--phonebook FILE] [--speed N] [--telnet] [--direct-dial]
//           [--log FILE]
//
// Each call event goes to standard error, or appended to the --log file,
// one line with the date and time.  Runs until stopped by a signal; SIGTERM
// (a service manager's stop) ends it with exit code 0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "platform/clock.h"
#include "platform/line/modem_emulator.h"
#include "platform/line/net_address.h"
#include "platform/line/rfc2217_server.h"
#include "platform/process.h"

namespace {

using plat::line::ModemEmulator;
using plat::line::Rfc2217Server;

// The emulator's terminal side, as the network client drives it.
class TerminalPort final : public Rfc2217Server::Port {
 public:
  explicit TerminalPort(ModemEmulator* m) : modem_(m) {}
  void FromClient(const uint8_t* p, size_t n) override { modem_->FromTerminal(p, n); }
  size_t Room() const override { return modem_->TerminalRoom(); }
  void SetDtr(bool on) override { modem_->SetDtr(on); }
  void SetRts(bool on) override { modem_->SetRts(on); }
  void SetBaud(uint32_t baud) override { modem_->SetTerminalSpeed(baud); }

 private:
  ModemEmulator* modem_;
};

// One descriptor and poll routine for the clock's waits.
class Source final : public plat::WaitSource {
 public:
  explicit Source(int fd) : fd_(fd) {}
  int Fd() const override { return fd_; }
  void Poll() override {}

 private:
  int fd_;
};

uint8_t Msr(const plat::line::ModemInputs& in) {
  return static_cast<uint8_t>((in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) | (in.ri ? 0x40 : 0) |
                              (in.dcd ? 0x80 : 0));
}

constexpr const char* kUsage =
    "usage: rbmodem [--listen HOST:PORT] [--plain HOST:PORT] [--phone-line HOST:PORT]\n"
    "               [--phonebook FILE] [--speed N] [--telnet] [--direct-dial] [--log FILE]\n"
    "  at least one of --listen (RFC 2217) and --plain (raw bytes) for the terminal side\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int BadOption(const std::string& what) {
  std::fprintf(stderr, "rbmodem: %s\n", what.c_str());
  return 2;
}

// Where the call log goes: standard error, or the --log file.
std::FILE* g_log = stderr;

// One line of the call log: "YYYY-MM-DD HH:MM:SS rbmodem: event".
void LogEvent(const std::string& event) {
  plat::DateTime t = plat::Now();
  std::fprintf(g_log, "%04u-%02u-%02u %02u:%02u:%02u rbmodem: %s\n", unsigned{t.year},
               unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
               unsigned{t.second}, event.c_str());
  std::fflush(g_log);
}

bool IsAddress(const std::string& s) {
  std::string host;
  uint16_t port = 0;
  return plat::line::SplitHostPort(s, &host, &port);
}

struct Settings {
  std::string listen, plain, log;
  plat::line::ModemOptions options;
};

// The command line into *s; an exit code (2) when it is not usable.
int ParseArgs(const std::vector<std::string>& args, Settings* s) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& k = args[i];
    if (k == "--telnet") {
      s->options.telnet = true;
      continue;
    }
    if (k == "--direct-dial") {
      s->options.direct = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage();
    const std::string& v = args[++i];
    if (k == "--listen" || k == "--plain" || k == "--phone-line") {
      if (!IsAddress(v)) return BadOption(k + " " + v + ": not HOST:PORT (such as 127.0.0.1:7001)");
      (k == "--listen" ? s->listen : k == "--plain" ? s->plain : s->options.listen) = v;
    } else if (k == "--phonebook") {
      std::string problem = plat::line::PhoneBookProblem(v);
      if (!problem.empty()) return BadOption(v + ": " + problem);
      s->options.phonebook = v;
    } else if (k == "--speed") {
      if (!plat::line::ParseModemSpeed(v, &s->options.speed)) {
        return BadOption("--speed " + v + ": not a speed (a number such as 2400 or 33600)");
      }
    } else if (k == "--log") {
      s->log = v;
    } else {
      return Usage();
    }
  }
  if (s->listen.empty() && s->plain.empty()) return Usage();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbmodem", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  Settings settings;
  if (int bad = ParseArgs(plat::Args(), &settings); bad != 0) return bad;
  if (!settings.log.empty()) {
    g_log = std::fopen(settings.log.c_str(), "a");
    if (g_log == nullptr) return BadOption(settings.log + ": " + std::strerror(errno));
  }
  plat::EndNormallyOnTerm();

  ModemEmulator modem(settings.options);
  modem.SetEventLog(LogEvent);
  std::string error;
  if (!modem.Start(&error)) {
    std::fprintf(stderr, "rbmodem: phone line %s: %s\n", settings.options.listen.c_str(),
                 error.c_str());
    return 1;
  }
  TerminalPort terminal(&modem);
  Rfc2217Server rfc2217(&terminal), plain(&terminal, Rfc2217Server::Kind::kPlain);
  std::vector<Rfc2217Server*> servers;
  for (auto [server, address] :
       {std::pair{&rfc2217, &settings.listen}, std::pair{&plain, &settings.plain}}) {
    if (address->empty()) continue;
    if (!server->Listen(*address, &error)) {
      std::fprintf(stderr, "rbmodem: %s: %s\n", address->c_str(), error.c_str());
      return 1;
    }
    servers.push_back(server);
  }
  std::string ports;
  if (!settings.listen.empty()) ports += "port " + std::to_string(rfc2217.ListenPort()) + ", ";
  ports += "phone line " + std::to_string(modem.ListenPort());
  if (!settings.plain.empty()) ports += ", plain port " + std::to_string(plain.ListenPort());
  std::printf("rbmodem: %s\n", ports.c_str());
  std::fflush(stdout);
  std::vector<Source> fds;
  fds.reserve(servers.size() + 1);
  fds.emplace_back(modem.Fd());
  for (Rfc2217Server* s : servers) fds.emplace_back(s->Fd());
  for (Source& s : fds) plat::AddWaitSource(&s);
  for (;;) {
    // One terminal at a time: while one server has a client the others
    // turn theirs away.
    for (Rfc2217Server* s : servers) {
      bool other = false;
      for (Rfc2217Server* t : servers) other = other || (t != s && t->Connected());
      s->SetRefusing(other);
      s->Poll();
    }
    modem.Poll();
    Rfc2217Server* holder = nullptr;
    for (Rfc2217Server* s : servers) {
      if (s->Connected()) holder = s;
    }
    // The lines go out before the bytes, as a modem raises carrier before
    // it says CONNECT and drops it before NO CARRIER: a program that reads
    // the result and then looks at carrier must find it as the result says.
    if (holder) holder->ModemState(Msr(modem.Status()));
    // While no program holds the port what the modem says is lost, as on
    // a closed UART; the call itself stays up.
    for (;;) {
      uint8_t buf[1024];
      size_t room = holder ? holder->Room() : sizeof buf;
      size_t n = modem.ToTerminal(buf, room < sizeof buf ? room : sizeof buf);
      if (n == 0) break;
      if (holder) holder->ToClient(buf, n);
    }
    if (holder) holder->ModemState(Msr(modem.Status()));
    plat::Idle();
  }
}
