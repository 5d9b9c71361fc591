// rbmodem: the built-in Hayes modem emulator as a program of its own.  Its
// terminal side is a network serial port (RFC 2217) on a loopback address,
// its telephone line a TCP listener plus a phone book.  A program that
// opens the port later (RB_COMn=rfc2217:HOST:PORT) takes over a call in
// progress: the call stays up while no program holds the port, as a real
// modem's does while DTR stays raised.  What the modem sends while no
// program holds the port is lost, as on a closed UART.
//
//   rbmodem --listen HOST:PORT [--phone-line HOST:PORT] [--phonebook FILE]
//           [--speed N] [--telnet] [--direct-dial]
//
// Each call event goes to standard error, one line with the date and time.
// Runs until stopped by a signal; SIGTERM (a service manager's stop) ends
// it with exit code 0.
#include <cstdio>
#include <string>

#include "common/program_info.h"
#include "platform/clock.h"
#include "platform/line/modem_emulator.h"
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
    "usage: rbmodem --listen HOST:PORT [--phone-line HOST:PORT] "
    "[--phonebook FILE] [--speed N] [--telnet] [--direct-dial]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int BadOption(const std::string& what) {
  std::fprintf(stderr, "rbmodem: %s\n", what.c_str());
  return 2;
}

// One line of the call log: "YYYY-MM-DD HH:MM:SS rbmodem: event".
void LogEvent(const std::string& event) {
  plat::DateTime t = plat::Now();
  std::fprintf(stderr, "%04u-%02u-%02u %02u:%02u:%02u rbmodem: %s\n", unsigned{t.year},
               unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
               unsigned{t.second}, event.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbmodem", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  const auto& args = plat::Args();
  std::string listen;
  plat::line::ModemOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& k = args[i];
    if (k == "--telnet") {
      options.telnet = true;
      continue;
    }
    if (k == "--direct-dial") {
      options.direct = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage();
    const std::string& v = args[++i];
    if (k == "--listen") {
      listen = v;
    } else if (k == "--phone-line") {
      options.listen = v;
    } else if (k == "--phonebook") {
      std::string problem = plat::line::PhoneBookProblem(v);
      if (!problem.empty()) return BadOption(v + ": " + problem);
      options.phonebook = v;
    } else if (k == "--speed") {
      if (!plat::line::ParseModemSpeed(v, &options.speed)) {
        return BadOption("--speed " + v + ": not a speed (a number such as 2400 or 33600)");
      }
    } else {
      return Usage();
    }
  }
  if (listen.empty()) return Usage();
  plat::EndNormallyOnTerm();

  ModemEmulator modem(options);
  modem.SetEventLog(LogEvent);
  std::string error;
  if (!modem.Start(&error)) {
    std::fprintf(stderr, "rbmodem: phone line %s: %s\n", options.listen.c_str(), error.c_str());
    return 1;
  }
  TerminalPort terminal(&modem);
  Rfc2217Server server(&terminal);
  if (!server.Listen(listen, &error)) {
    std::fprintf(stderr, "rbmodem: %s: %s\n", listen.c_str(), error.c_str());
    return 1;
  }
  std::printf("rbmodem: port %u, phone line %u\n", server.ListenPort(), modem.ListenPort());
  std::fflush(stdout);
  Source serverFd(server.Fd()), modemFd(modem.Fd());
  plat::AddWaitSource(&serverFd);
  plat::AddWaitSource(&modemFd);
  for (;;) {
    server.Poll();
    modem.Poll();
    // The lines go out before the bytes, as a modem raises carrier before
    // it says CONNECT and drops it before NO CARRIER: a program that reads
    // the result and then looks at carrier must find it as the result says.
    server.ModemState(Msr(modem.Status()));
    // While no program holds the port what the modem says is lost, as on
    // a closed UART; the call itself stays up.
    for (;;) {
      uint8_t buf[1024];
      size_t room = server.Connected() ? server.Room() : sizeof buf;
      size_t n = modem.ToTerminal(buf, room < sizeof buf ? room : sizeof buf);
      if (n == 0) break;
      server.ToClient(buf, n);
    }
    server.ModemState(Msr(modem.Status()));
    plat::Idle();
  }
}
