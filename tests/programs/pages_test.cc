// The man pages against the programs: every option a program's --help
// lists is in its page's SYNOPSIS or OPTIONS and the reverse, and the exit
// codes its EXIT STATUS lists are exactly those the program ends with in
// the runs below, one run (at least) for each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/passfs/rig.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* path;  // under the build tree
  const char* page;  // under man/
};
constexpr Program kPrograms[] = {
    {"rbdoor", "door/rbdoor", "rbdoor.1.scd"},
    {"rbuser", "useredit/rbuser", "rbuser.1.scd"},
    {"cvtrb", "convert/cvtrb", "cvtrb.1.scd"},
    {"dumpcfg", "cfgexport/dumpcfg", "dumpcfg.1.scd"},
    {"rbcfg", "tools/rbcfg/rbcfg", "rbcfg.1.scd"},
    {"isamtool", "tools/isamtool/isamtool", "isamtool.1.scd"},
    {"rbcom", "tools/rbcom/rbcom", "rbcom.1.scd"},
    {"rbmodem", "tools/rbmodem/rbmodem", "rbmodem.1.scd"},
    {"bbsfixture", "tools/bbsfixture/bbsfixture", "bbsfixture.1.scd"},
    {"rbcaller", "tools/rbcaller/rbcaller", "rbcaller.1.scd"},
    {"rbnode", "tools/rbnode/rbnode", "rbnode.1.scd"},
    {"sharecheck", "tools/sharecheck/sharecheck", "sharecheck.1.scd"},
};

std::string PathOf(const Program& p) { return std::string(RB_BINARY_DIR) + "/" + p.path; }
std::string PathOf(const std::string& name) {
  for (const Program& p : kPrograms)
    if (name == p.name) return PathOf(p);
  return name;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a page's sections of these names ("SYNOPSIS"), joined.
std::string Sections(const std::string& page, const std::set<std::string>& names) {
  std::string out, line;
  bool in = false;
  std::istringstream text(page);
  while (std::getline(text, line)) {
    if (line.rfind("# ", 0) == 0) {
      in = names.count(line.substr(2)) > 0;
      continue;
    }
    if (in) out += line + "\n";
  }
  return out;
}

// An option as the programs spell them: --word, -x, or the DOS /X.
bool IsOption(std::string_view s) {
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  if (s.size() > 2 && s.substr(0, 2) == "--" && alpha(s[2])) {
    for (char c : s.substr(2))
      if (!alpha(c) && c != '-') return false;
    return true;
  }
  if (s.size() == 2 && s[0] == '-') return alpha(s[1]);
  return s.size() == 2 && s[0] == '/' && s[1] >= 'A' && s[1] <= 'Z';
}

// The texts a page sets in bold (between a pair of *).
std::vector<std::string> BoldSpans(const std::string& text) {
  std::vector<std::string> spans;
  for (std::size_t i = text.find('*'); i != std::string::npos; i = text.find('*', i)) {
    const std::size_t j = text.find('*', i + 1);
    if (j == std::string::npos) break;
    spans.push_back(text.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  return spans;
}

// Every program answers --help and --version (tests/programs/info_request
// checks that); the pages list them, the usage texts need not.
void DropInfoOptions(std::set<std::string>* options) {
  options->erase("--help");
  options->erase("--version");
}

// The options a page names in bold in its SYNOPSIS and OPTIONS.
std::set<std::string> PageOptions(const std::string& page) {
  std::set<std::string> o;
  for (const std::string& s : BoldSpans(Sections(page, {"SYNOPSIS", "OPTIONS"})))
    if (IsOption(s)) o.insert(s);
  DropInfoOptions(&o);
  return o;
}

// The options a usage text names: the words that are options, words being
// split at blanks and at the usage's brackets and punctuation.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> o;
  std::string word;
  for (std::size_t i = 0; i <= help.size(); ++i) {
    const char c = i < help.size() ? help[i] : ' ';
    if (std::isspace(static_cast<unsigned char>(c)) || std::string_view("[]|(),:").find(c) !=
                                                            std::string_view::npos) {
      if (IsOption(word)) o.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  DropInfoOptions(&o);
  return o;
}

std::set<int> PageExitCodes(const std::string& page) {
  std::set<int> codes;
  for (const std::string& s : BoldSpans(Sections(page, {"EXIT STATUS"}))) {
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
      codes.insert(std::stoi(s));
  }
  return codes;
}

TEST(Pages, EveryOptionOfTheUsageIsInThePageAndTheReverse) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::string page = ReadText(std::string(RB_SOURCE_DIR) + "/man/" + p.page);
    ASSERT_FALSE(page.empty()) << "no man page " << p.page;
    rbtest::SpawnOptions how;
    how.program = PathOf(p);
    how.args = {"--help"};
    const rbtest::CommandRun help = rbtest::RunToEnd(how);
    ASSERT_EQ(help.code, 0) << p.name << " not built?";
    EXPECT_EQ(HelpOptions(help.out), PageOptions(page)) << help.out;
  }
}

// A setting in italics run straight into a file name in bold renders as one
// word ("DATPATHRBDATA.DAT"): the pages join them with " + ".  Finds
// _NAME_*Name: an italic upper-case word whose closing _ meets a * and a
// letter.
std::string RunTogether(const std::string& page) {
  const auto upper = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  for (std::size_t q = page.find("_*"); q != std::string::npos; q = page.find("_*", q + 1)) {
    if (q + 2 >= page.size() || !std::isalpha(static_cast<unsigned char>(page[q + 2]))) continue;
    std::size_t s = q;
    while (s > 0 && upper(page[s - 1])) --s;
    const std::string run = page.substr(s, q - s);
    for (std::size_t k = 0; k + 1 < run.size(); ++k)
      if (run[k] == '_' && run[k + 1] >= 'A' && run[k + 1] <= 'Z') return page.substr(s, q + 3 - s);
  }
  return "";
}

TEST(Pages, NoSettingRunsIntoTheNameAfterIt) {
  EXPECT_EQ(RunTogether("x _DATPATH_*RBDATA.DAT*"), "_DATPATH_*R");
  EXPECT_EQ(RunTogether("*RB_DRIVE_*_X_ and RB_DB_PATH + _RBLOG.n_"), "");
  for (const auto& e : fs::directory_iterator(std::string(RB_SOURCE_DIR) + "/man")) {
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_EQ(RunTogether(ReadText(e.path().string())), "");
  }
}

// ---- the exit codes ----------------------------------------------------------

// One run of a program in a scratch directory made ready by `prepare`.
struct ProgramRun {
  const char* program;
  const char* what;
  std::vector<std::string> args;
  std::function<void(const std::string& dir, std::vector<std::pair<std::string, std::string>>& env)>
      prepare;
  int code;
};

void Write(const std::string& path, const std::string& bytes) { rbtest::WriteHostFile(path, bytes); }

void Config(const std::string& dir) {
  rb::RBCFGREC cfg;
  cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
  cfg.CATPATH = "BBS\\";
  cfg.NETWORK = rb::NETTYPE::NO;
  const auto bytes = cfg.encode();
  Write(dir + "/RBCFG.DAT", std::string(bytes.begin(), bytes.end()));
}

// An RBDATA.DAT of the earlier 57-byte layout holding its header alone.
void OldRbdata(const std::string& dir) {
  std::string h(57, '\0');
  h[0] = h[1] = h[2] = h[3] = '\xFF';  // no free record
  h[12] = 57;                          // record length
  h[16] = 2;                           // two keys
  Write(dir + "/RBDATA.DAT", h);
}

void Board(const std::string& dir) {
  const rbtest::CommandRun r = rbtest::RunCommand(
      rbtest::Quoted(PathOf("bbsfixture")) + " PROBOARD " + rbtest::Quoted(dir) + " 'JOHN:10'");
  ASSERT_EQ(r.code, 0);
}

void NoPrep(const std::string&, std::vector<std::pair<std::string, std::string>>&) {}

std::string Emulator(const std::string& dir) {
  Write(dir + "/PHONES", "");
  return "modem:phonebook=" + dir + "/PHONES";
}

const std::vector<ProgramRun>& Runs() {
  static const std::vector<ProgramRun> runs = {
      {"rbdoor", "no RBCFG.DAT", {}, NoPrep, 0},
      {"rbdoor", "no drop file", {}, [](auto& d, auto&) { Config(d); }, 1},
      {"rbuser", "no RBCFG.DAT", {}, NoPrep, 1},
      {"rbuser", "memory short",
       {},
       [](auto& d, auto& env) {
         Config(d);
         Write(d + "/RBDATA.DAT", "x");
         env.push_back({"RB_MEMORY", "1000"});
       },
       0},
      {"cvtrb", "an old register with no records", {}, [](auto& d, auto&) { OldRbdata(d); }, 0},
      {"cvtrb", "nothing to convert", {}, NoPrep, 1},
      {"dumpcfg", "an old configuration", {},
       [](auto& d, auto&) { Write(d + "/RBCFG.DAT", std::string(rb::kCfgRec1Size, '\0')); }, 0},
      {"dumpcfg", "a configuration of the current layout", {}, [](auto& d, auto&) { Config(d); },
       1},
      {"rbcfg", "export", {"export"}, [](auto& d, auto&) { Config(d); }, 0},
      {"rbcfg", "bad text", {"import", "bad.xpt"},
       [](auto& d, auto&) { Write(d + "/bad.xpt", "DIAL_WAIT : soon\r\n"); }, 2},
      {"isamtool", "a sound set", {"check", "PROUSERS"}, [](auto& d, auto&) { Board(d); }, 0},
      {"isamtool", "a damaged set", {"check", "PROUSERS"},
       [](auto& d, auto&) {
         Board(d);
         fs::resize_file(d + "/PROUSERS.IX", 10);
       },
       1},
      {"isamtool", "bad usage", {"frobnicate", "x"}, NoPrep, 2},
      {"isamtool", "no such set", {"check", "NOSUCH"}, NoPrep, 3},
      {"rbcom", "OK", {"1", "ATZ"}, [](auto& d, auto& env) { env.push_back({"RB_COM1", Emulator(d)}); },
       0},
      {"rbcom", "no port", {"1", "ATZ"},
       [](auto&, auto& env) { env.push_back({"RB_COM1", "tty:/nonexistent/ttyS9"}); }, 1},
      {"rbcom", "bad usage", {"9", "ATZ"}, NoPrep, 2},
      {"rbcom", "ERROR", {"1", "ATS256=1"},
       [](auto& d, auto& env) { env.push_back({"RB_COM1", Emulator(d)}); }, 3},
      {"rbmodem", "bad usage", {}, NoPrep, 2},
      {"bbsfixture", "a board (PROBOAR as RBCFG.XPT spells it)", {"PROBOAR", ".", "JOHN:10"},
       NoPrep, 0},
      {"bbsfixture", "no such directory", {"WC2X", "nosuch/dir", "JOHN"}, NoPrep, 1},
      {"bbsfixture", "bad usage", {"RA", "."}, NoPrep, 2},
      {"rbcaller", "a line that cannot be opened", {"tty:/nonexistent/ttyS9"}, NoPrep, 1},
      {"rbcaller", "bad usage", {}, NoPrep, 2},
      {"rbnode", "a line that cannot be opened",
       {"--line", "tty:/nonexistent/ttyS9", "--board", "127.0.0.1:9", "--dir", ".", "--door",
        PathOf("rbdoor")},
       NoPrep, 1},
      {"rbnode", "bad usage", {}, NoPrep, 2},
      {"sharecheck", "bad usage", {"one"}, NoPrep, 2},
      {"sharecheck", "one mount named twice", {".", "."}, NoPrep, 3},
  };
  return runs;
}

int RunOnce(const ProgramRun& r) {
  rbtest::TempDir dir("pages");
  std::vector<std::pair<std::string, std::string>> env;
  r.prepare(dir.path(), env);
  rbtest::SpawnOptions how;
  how.program = PathOf(r.program);
  how.args = r.args;
  how.env = env;
  how.cwd = dir.path();
  how.errToOut = true;
  const rbtest::CommandRun run = rbtest::RunToEnd(how);
  return run.code;
}

// rbmodem and rbnode run until they are stopped: SIGTERM, as a service
// manager stops them, ends them with 0 once they have started.
int StoppedBySigterm(const std::string& program, const std::vector<std::string>& args,
                     const std::string& started) {
  rbtest::SpawnOptions how;
  how.program = PathOf(program);
  how.args = args;
  how.errToOut = true;
  const rbtest::Spawned s = rbtest::Spawn(how);
  if (s.pid < 0) return -1;
  std::string out;
  while (out.find(started) == std::string::npos && rbtest::ReadAvailable(s.out, 10000, out) > 0) {
  }
  ::kill(s.pid, SIGTERM);
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  ::close(s.in);
  ::close(s.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// rbmodem told to listen where another program listens.
int RbmodemOnAPortInUse() {
  uint16_t port = 0;
  const int taken = rbtest::ListenLoopback(&port);
  rbtest::SpawnOptions how;
  how.program = PathOf("rbmodem");
  how.args = {"--listen", "127.0.0.1:" + std::to_string(port)};
  how.errToOut = true;
  const rbtest::CommandRun run = rbtest::RunToEnd(how);
  ::close(taken);
  return run.code;
}

// rbcaller on a pseudo-terminal with nothing to wait for: done at once.
int RbcallerOnAPseudoTerminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  rbtest::SpawnOptions how;
  how.program = PathOf("rbcaller");
  how.args = {std::string("tty:") + ::ptsname(master)};
  const rbtest::CommandRun run = rbtest::RunToEnd(how);
  ::close(master);
  return run.code;
}

// sharecheck on two clients of one server (the passfs rig): -1 when the
// rig cannot run here.
int SharecheckOnTheRig(const std::vector<std::string>& options) {
  const std::string passfs = std::string(RB_BINARY_DIR) + "/tools/passfs/passfs";
  if (!passfs::RigUnavailable(passfs).empty()) return -1;
  rbtest::TempDir root("pages_rig");
  const std::string server = passfs::MakeServerDir("pages");
  int code = -1;
  {
    passfs::TwoClients rig(passfs, server, root.path(), options);
    if (rig.ok()) {
      rbtest::SpawnOptions how;
      how.program = PathOf("sharecheck");
      how.args = {"--ops", "20", rig.client(1), rig.client(2)};
      how.errToOut = true;
      code = rbtest::RunToEnd(how).code;
    }
  }
  if (!server.empty()) fs::remove_all(server);
  return code;
}

TEST(Pages, EveryExitCodeOfThePageIsOneTheProgramEndsWith) {
  std::map<std::string, std::set<int>> seen;
  for (const ProgramRun& r : Runs()) {
    SCOPED_TRACE(std::string(r.program) + ": " + r.what);
    const int code = RunOnce(r);
    EXPECT_EQ(code, r.code);
    seen[r.program].insert(code);
  }
  EXPECT_EQ(StoppedBySigterm("rbmodem", {"--listen", "127.0.0.1:0"}, "rbmodem: port"), 0);
  seen["rbmodem"].insert(0);
  EXPECT_EQ(StoppedBySigterm("rbnode",
                             {"--line", "modem:listen=127.0.0.1:0", "--board", "127.0.0.1:9",
                              "--dir", ".", "--door", PathOf("rbdoor")},
                             "rbnode: line "),
            0);
  seen["rbnode"].insert(0);
  EXPECT_EQ(RbmodemOnAPortInUse(), 1);
  seen["rbmodem"].insert(1);
  EXPECT_EQ(RbcallerOnAPseudoTerminal(), 0);
  seen["rbcaller"].insert(0);
  const int safe = SharecheckOnTheRig({"--cache=ac"});
  const int unsafe = SharecheckOnTheRig({"--cache=ac", "--nolock"});
  const bool rig = safe != -1 && unsafe != -1;
  if (rig) {
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(unsafe, 1);
    seen["sharecheck"].insert({safe, unsafe});
  }
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    if (!rig && std::string(p.name) == "sharecheck") continue;  // its 0 and 1 need the rig
    const std::string page = ReadText(std::string(RB_SOURCE_DIR) + "/man/" + p.page);
    EXPECT_EQ(PageExitCodes(page), seen[p.name])
        << "the page's EXIT STATUS against the codes the runs ended with";
  }
}

}  // namespace
