// A board in DOSBox runs the door, as a sysop would see it.  The real
// dosbox, headless, runs a scripted stand-in for a DOS board (BOARD.COM) on
// COM1, DOSBox's soft modem; rbnode holds the node's line (an rbmodem) and
// gives the board its calls.  The caller, a scripted terminal on a second
// rbmodem, dials the board; the board answers, writes the drop file and
// runs RBDOOR.COM in the door's place; rbdoor calls back, the caller
// answers and types the password; the board says what it got back and
// writes it into BOARD.OUT.  Then the board's files are checked: the
// caller's level, RBDATA, the activity log.
//
// Each test starts and stops its own processes and skips with the reason
// when dosbox or nasm (for the DOS programs) is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "tests/serial/subprocess.h"
#include "tests/serial/tcp_peer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rbtest::Child;

constexpr int kCallGuardMs = 120000;  // a whole callback, with its waits
constexpr int kEndGuardMs = 30000;

std::string Built(const std::string& path) { return std::string(RB_BINARY_DIR) + "/" + path; }
std::string Tool(const std::string& name) { return Built("tools/" + name + "/" + name); }

uint16_t FreePort() {
  uint16_t port = 0;
  const int fd = rbtest::ListenLoopback(&port);
  ::close(fd);
  return port;
}

// What the tests need that a machine may lack.
std::string Missing() {
  std::string why = rbtest::MissingPrograms({"dosbox", "stdbuf"});
  if (why.empty() && (std::string(RB_BOARD_COM).empty() || !fs::exists(RB_BOARD_COM))) {
    why = "needs nasm to assemble RBDOOR.COM and the board stand-in, not installed "
          "(apt-get install nasm; scripts/deps.sh installs it)";
  }
  return why;
}

// A caller of the board: its name, number (the callback dials the part
// after the area code) and the password its drop file gives.
struct Caller {
  std::string name;
  std::string phone;
};
const Caller kJohn{"JOHN Q PUBLIC", "316-681-4567"};
const Caller kMary{"MARY ANN SMITH", "316-682-1234"};
constexpr char kPassword[] = "SWORDFISH";

// An rbmodem on free loopback ports.
struct Modem {
  explicit Modem(const std::string& phonebook)
      : process({Tool("rbmodem"), "--listen", "127.0.0.1:0", "--phone-line", "127.0.0.1:0",
                 "--phonebook", phonebook}) {
    if (process.WaitFor("phone line ") && process.WaitFor("\n")) {
      std::sscanf(process.output().c_str(), "rbmodem: port %u, phone line %u", &serial, &phone);
    }
  }
  Child process;
  unsigned serial = 0, phone = 0;
};

class DosBoxBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    board_ = dir_.path() + "/board";
    LayDownBoard();
    rbtest::WriteHostFile(Phonebook(), "");
  }

  // The board's user file with its callers at level 10, and no RBDATA yet.
  void LayDownBoard() {
    fs::remove_all(board_ + "/BBS");
    fs::remove_all(board_ + "/DATA");
    fs::create_directories(board_ + "/BBS");
    fs::create_directories(board_ + "/DATA");
    Run({Tool("bbsfixture"), "PROBOARD", board_ + "/BBS", "JAMES SYSOP:100",
         kJohn.name + ":10:" + kJohn.phone, kMary.name + ":10:" + kMary.phone});
  }

  static void Run(const std::vector<std::string>& argv) {
    Child c(argv);
    ASSERT_EQ(c.Wait(), 0) << c.output();
  }
  std::string Phonebook() const { return dir_.path() + "/PHONES"; }
  std::string Node(int n) const { return board_ + "/NODE" + std::to_string(n); }

  // Node n's directory: its configuration, the drop file the board writes
  // for its caller (DROP.TPL, copied when the caller runs the door), and the
  // DOS programs as a sysop installs them.
  void WriteNode(int n, const Caller& caller) {
    fs::create_directories(Node(n));
    rb::RBCFGREC cfg;
    cfg.BOARDTYPE = rb::BBSTYPE::PROBOARD;
    cfg.BOARDNAME = "Stand-in Board";
    cfg.CATPATH = "C:\\NODE" + std::to_string(n) + "\\";
    cfg.USERPATH = "C:\\BBS\\";
    cfg.DATPATH = "C:\\DATA\\";
    cfg.AREACODE[0].ACODE = "316";
    cfg.VALIDPREFIXES[0] = {600, 699};
    cfg.NETWORK = rb::NETTYPE::MNET;  // the nodes share RBDATA and PROUSERS
    cfg.REQUPLEV = "10";
    cfg.UPGRADELEVEL = "20";
    cfg.LOCAL_RETRIES = 2;
    cfg.DIAL_WAIT = 30;
    cfg.SCREEN_WAIT = 0;
    const rb::CfgBytes bytes = cfg.encode();
    rbtest::WriteHostFile(Node(n) + "/RBCFG.DAT", std::string(bytes.begin(), bytes.end()));
    std::string drop;
    for (int line = 1; line <= 35; ++line) {
      const std::string text = line == 1 ? caller.name : line == 4 ? "10" : line == 6 ? "COLOR"
                               : line == 7 ? kPassword : line == 17 ? caller.phone
                               : line == 29 ? "COM1" : line == 31 ? "38400"
                               : line == 35 ? std::to_string(n) : "";
      drop += text + "\r\n";
    }
    rbtest::WriteHostFile(Node(n) + "/DROP.TPL", drop);
    fs::copy_file(RB_BOARD_COM, Node(n) + "/BOARD.COM");
    fs::copy_file(RB_RBDOOR_COM, Node(n) + "/RBDOOR.COM");
  }

  // DOSBox with the board in node n on its soft modem at port, once the
  // soft modem listens.
  std::unique_ptr<Child> StartDosBox(int n, uint16_t port) {
    return StartDosBox(n, "modem listenport:" + std::to_string(port), "BOARD.COM CALLINFO.BBS\n");
  }
  // DOSBox running these commands in node n, COM1 as serial says.
  std::unique_ptr<Child> StartDosBox(int n, const std::string& serial, const std::string& commands) {
    const std::string conf = dir_.path() + "/dosbox" + std::to_string(n) + ".conf";
    rbtest::WriteHostFile(conf, "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
                                "[speaker]\npcspeaker=false\n[serial]\nserial1=" + serial +
                                "\n[autoexec]\nmount c \"" + board_ + "\"\nc:\ncd \\NODE" +
                                std::to_string(n) + "\n" + commands + "exit\n");
    // stdbuf: DOSBox says when its modem listens, and says it at once.
    auto dosbox = std::make_unique<Child>(
        std::vector<std::string>{"stdbuf", "-oL", "dosbox", "-conf", conf, "-noconsole"},
        std::vector<std::pair<std::string, std::string>>{
            {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir_.path()}});
    if (serial.rfind("modem", 0) == 0) {
      EXPECT_TRUE(dosbox->WaitFor("Modem listening on port")) << dosbox->output();
    }
    return dosbox;
  }

  std::unique_ptr<Child> StartNode(int n, const Modem& line, uint16_t dosPort,
                                   const std::string& door = Built("door/rbdoor")) {
    return StartNode(n, "rfc2217:127.0.0.1:" + std::to_string(line.serial), dosPort, door);
  }
  std::unique_ptr<Child> StartNode(int n, const std::string& line, uint16_t dosPort,
                                   const std::string& door,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("RB_DRIVE_C", board_);
    return std::make_unique<Child>(
        std::vector<std::string>{Tool("rbnode"), "--line", line, "--board",
                                 "127.0.0.1:" + std::to_string(dosPort), "--dir", Node(n), "--door",
                                 door},
        env);
  }

  // The caller's terminal: dials the board, types Enter at the board's
  // prompt, answers the door, answers the callback's RING and types the
  // password; then waits for what the script ends with.
  static std::unique_ptr<Child> StartCaller(const Modem& modem, const std::string& password,
                                            const std::string& last) {
    return std::make_unique<Child>(std::vector<std::string>{
        Tool("rbcaller"), "rfc2217:127.0.0.1:" + std::to_string(modem.serial), "",
        "ATDT555-0100\\r", "type a line", "\\r", "Ringback Professional v1.0", "x",
        "uit back to BBS : ", "Y", "RING", "ATA\\r", "What is your Password ? ",
        password + "\\r", " are you sure ? ", "Y", last, ""});
  }

  std::string BoardOut(int n) const {
    return rbtest::ReadHostFile(Node(n) + "/BOARD.OUT");
  }
  std::string Log(int n) const {
    return rbtest::ReadHostFile(board_ + "/DATA/RBLOG." + std::to_string(n));
  }
  // The level word (offset 132) of the user in record rec of PROUSERS.
  int Level(int rec) const {
    Child c({Tool("isamtool"), "records", board_ + "/BBS/PROUSERS"});
    c.Wait();
    std::string line;
    for (std::size_t at = 0; at < c.output().size();) {
      const std::size_t end = c.output().find('\n', at);
      line = c.output().substr(at, end - at);
      if (line.rfind(std::to_string(rec) + " ", 0) == 0) break;
      at = end == std::string::npos ? end : end + 1;
    }
    const std::string hex = line.substr(line.find(' ') + 1);
    if (hex.size() < 268) return -1;
    return std::stoi(hex.substr(266, 2) + hex.substr(264, 2), nullptr, 16);
  }
  std::string Rbdata() const {
    Child c({Tool("isamtool"), "records", board_ + "/DATA/RBDATA"});
    c.Wait();
    return c.output();
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  rbtest::TempDir dir_{"dosbox_board"};
  std::string board_;
};

// Records 2 and 3 of PROUSERS are JOHN and MARY (1 is the sysop).
constexpr int kJohnRecord = 2, kMaryRecord = 3;

struct Ending {
  const char* name;
  std::string password;
  std::string last;      // the caller's last text
  std::string boardOut;  // what the board got back
  int level;
  std::string logLine;
};

TEST_F(DosBoxBoard, TheCallbackEndsAtTheBoardAsADoorsWould) {
  const Ending endings[] = {
      {"kept on line", "swordfish", "Back at the board (the door's exit code 0)",
       "round 1: exit=0 carrier=1\r\ndone\r\n", 20, "JOHN Q PUBLIC Was validated on "},
      {"wrong password", "sesame", "NO CARRIER", "round 1: exit=0 carrier=0\r\ncarrier gone\r\n",
       10, "JOHN Q PUBLIC failed validation on "},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    fs::remove_all(Node(1));
    LayDownBoard();
    WriteNode(1, kJohn);
    Modem bbs(Phonebook()), phone(Phonebook());
    ASSERT_NE(bbs.phone, 0u) << bbs.process.output();
    ASSERT_NE(phone.phone, 0u) << phone.process.output();
    rbtest::WriteHostFile(Phonebook(), "555-0100 127.0.0.1:" + std::to_string(bbs.phone) +
                                           "\n681-4567 127.0.0.1:" + std::to_string(phone.phone) +
                                           "\n");
    const uint16_t dosPort = FreePort();
    auto node = StartNode(1, bbs, dosPort);
    auto dosbox = StartDosBox(1, dosPort);
    auto caller = StartCaller(phone, e.password, e.last);
    const int callerCode = caller->Wait(kCallGuardMs);
    EXPECT_EQ(dosbox->Wait(kEndGuardMs), 0) << dosbox->output();
    EXPECT_EQ(node->Terminate(), 0) << "SIGTERM ends rbnode with exit code 0";
    EXPECT_EQ(callerCode, 0) << caller->output() << "\n" << node->output() << "\n"
                             << rbtest::ReadHostFile(Node(1) + "/DOORSCR.TXT");

    EXPECT_EQ(BoardOut(1), e.boardOut) << node->output();
    EXPECT_EQ(Level(kJohnRecord), e.level);
    EXPECT_TRUE(Has(Log(1), "     Calling 681-4567\r\n")) << Log(1);
    EXPECT_TRUE(Has(Log(1), e.logLine)) << Log(1);
    EXPECT_EQ(Has(Rbdata(), "316-681-4567  JOHN Q PUBLIC"), e.level == 20) << Rbdata();
    const std::string screen = rbtest::ReadHostFile(Node(1) + "/DOORSCR.TXT");
    EXPECT_TRUE(Has(screen, "Ringback Professional v1.0"))
        << "the door's screen at the board: " << screen;
    EXPECT_TRUE(Has(screen, "Calling User Press ESC to Abort"));
    EXPECT_TRUE(Has(node->output(), "door ended: exit code 0, carrier " +
                                        std::string(e.level == 20 ? "up" : "down")))
        << node->output();
  }
}

TEST_F(DosBoxBoard, WhenTheDoorCannotRunTheBoardKeepsItsCaller) {
  const struct {
    const char* name;
    bool node;             // rbnode runs for the node
    int code;              // what the board gets back
    std::string screen;    // what the board's screen shows
  } cases[] = {
      {"the Linux side not running", false, 250,
       "RBDOOR: port 3F8h: rbnode did not answer (is it running, for this node directory?)\r\n"},
      {"a door that cannot be started", true, 251,
       "rbnode: cannot run " + board_ + "/NODE1/DROP.TPL: Permission denied\r\n"
       "RBDOOR: the door could not be started (the reason is above)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Node(1));
    WriteNode(1, kJohn);
    const uint16_t dosPort = FreePort();
    Modem bbs(Phonebook()), phone(Phonebook());
    ASSERT_NE(phone.phone, 0u) << phone.process.output();
    // Without rbnode the caller reaches the board's soft modem directly.
    const unsigned board = c.node ? bbs.phone : dosPort;
    rbtest::WriteHostFile(Phonebook(), "555-0100 127.0.0.1:" + std::to_string(board) + "\n");
    std::unique_ptr<Child> node;
    if (c.node) node = StartNode(1, bbs, dosPort, Node(1) + "/DROP.TPL");
    auto dosbox = StartDosBox(1, dosPort);
    const std::string back = "Back at the board (the door's exit code " + std::to_string(c.code) + ")";
    Child caller({Tool("rbcaller"), "rfc2217:127.0.0.1:" + std::to_string(phone.serial), "",
                  "ATDT555-0100\\r", "type a line", "\\r", back, ""});
    EXPECT_EQ(caller.Wait(kCallGuardMs), 0) << caller.output();
    EXPECT_EQ(dosbox->Wait(kEndGuardMs), 0) << dosbox->output();
    EXPECT_EQ(BoardOut(1), "round 1: exit=" + std::to_string(c.code) + " carrier=1\r\ndone\r\n");
    EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/DOORSCR.TXT"), c.screen) << "the board's screen";
    EXPECT_FALSE(rbtest::HostExists(Node(1) + "/RBDOOR.REQ")) << "the DOS side cleans up";
    EXPECT_EQ(Level(kJohnRecord), 10);
  }
}

// A door's screen larger than the buffers on the way (the DOS side's holds
// 4 KB) reaches the board's screen whole, and the door's end after it.
TEST_F(DosBoxBoard, TheDoorsWholeScreenReachesTheBoard) {
  WriteNode(1, kJohn);
  const std::string door = Node(1) + "/bigscreen.sh";
  rbtest::WriteHostFile(door, "#!/bin/sh\nseq 1 3000\nexit 7\n");
  fs::permissions(door, fs::perms::owner_all);
  const uint16_t dosPort = FreePort();
  Modem bbs(Phonebook()), phone(Phonebook());
  ASSERT_NE(phone.phone, 0u) << phone.process.output();
  rbtest::WriteHostFile(Phonebook(), "555-0100 127.0.0.1:" + std::to_string(bbs.phone) + "\n");
  auto node = StartNode(1, bbs, dosPort, door);
  auto dosbox = StartDosBox(1, dosPort);
  Child caller({Tool("rbcaller"), "rfc2217:127.0.0.1:" + std::to_string(phone.serial), "",
                "ATDT555-0100\\r", "type a line", "\\r",
                "Back at the board (the door's exit code 7)", ""});
  EXPECT_EQ(caller.Wait(kCallGuardMs), 0) << caller.output();
  EXPECT_EQ(dosbox->Wait(kEndGuardMs), 0) << dosbox->output();
  EXPECT_EQ(BoardOut(1), "round 1: exit=7 carrier=1\r\ndone\r\n");
  std::string lines;
  for (int i = 1; i <= 3000; ++i) lines += std::to_string(i) + "\r\n";
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/DOORSCR.TXT"), lines);
}

// The sysop runs the door at the board with no call on the line (the
// local test run, /L): rbnode finds the request file and calls the DOS
// side on the board's soft modem to hand it the door's screen.
TEST_F(DosBoxBoard, TheSysopsOwnRunWithNoCall) {
  WriteNode(1, kJohn);
  fs::copy_file(Node(1) + "/DROP.TPL", Node(1) + "/CALLINFO.BBS");
  const uint16_t dosPort = FreePort();
  auto node = StartNode(1, "modem:listen=127.0.0.1:" + std::to_string(FreePort()), dosPort,
                        Built("door/rbdoor"), {{"RB_INACTIVITY_SECONDS", "1"}});
  auto dosbox = StartDosBox(1, "modem listenport:" + std::to_string(dosPort),
                            "RBDOOR.COM /L > SCREEN.TXT\nIF ERRORLEVEL 1 ECHO failed > CODE.TXT\n");
  // (DOSBox makes CODE.TXT whether or not the condition holds.)
  EXPECT_EQ(dosbox->Wait(kCallGuardMs), 0) << dosbox->output();
  const std::string screen = rbtest::ReadHostFile(Node(1) + "/SCREEN.TXT");
  EXPECT_TRUE(Has(screen, "Ringback Professional v1.0")) << screen;
  EXPECT_TRUE(Has(screen, "Is this the phone number that you are calling with ?")) << screen;
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/CODE.TXT"), "") << "RBDOOR.COM ended with code 0";
  EXPECT_TRUE(Has(Log(1), "     No input for 1 seconds, exiting.")) << Log(1);
  EXPECT_EQ(node->Terminate(), 0);
  EXPECT_TRUE(Has(node->output(), "a door request with no call on the line")) << node->output();
  EXPECT_TRUE(Has(node->output(), "arguments /L")) << node->output();
}

// RBDOOR.COM itself: --help and --version as every program answers them,
// touching nothing; and with no serial port at its address it says so and
// ends with code 253, writing no request.
TEST_F(DosBoxBoard, TheDosSideOnItsOwn) {
  WriteNode(1, kJohn);
  auto dosbox = StartDosBox(1, "disabled",
                            "RBDOOR.COM --version > VERSION.TXT\nRBDOOR.COM --help > HELP.TXT\n"
                            "RBDOOR.COM > NOPORT.TXT\nIF ERRORLEVEL 253 ECHO 253 > CODE.TXT\n"
                            "IF ERRORLEVEL 254 ECHO higher > HIGHER.TXT\n");
  EXPECT_EQ(dosbox->Wait(kEndGuardMs), 0) << dosbox->output();
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/VERSION.TXT"),
            std::string("RBDOOR.COM ") + RB_VERSION + "\r\n");
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/HELP.TXT").rfind("usage: RBDOOR [/L [/U]]\r\n", 0), 0u);
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/NOPORT.TXT"),
            "RBDOOR: port 3F8h: no serial port there\r\n");
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/CODE.TXT"), "253\r\n");
  EXPECT_EQ(rbtest::ReadHostFile(Node(1) + "/HIGHER.TXT"), "");
  EXPECT_FALSE(rbtest::HostExists(Node(1) + "/RBDOOR.REQ"));
}

TEST_F(DosBoxBoard, TwoNodesCallBackAtOnce) {
  const Caller callers[] = {kJohn, kMary};
  std::vector<std::unique_ptr<Modem>> bbs, phones;
  for (int n = 1; n <= 2; ++n) {
    WriteNode(n, callers[n - 1]);
    bbs.push_back(std::make_unique<Modem>(Phonebook()));
    phones.push_back(std::make_unique<Modem>(Phonebook()));
  }
  // Each node has its own number; the callback dials each caller's own.
  rbtest::WriteHostFile(
      Phonebook(), "555-0100 127.0.0.1:" + std::to_string(bbs[0]->phone) + "\n555-0200 127.0.0.1:" +
                       std::to_string(bbs[1]->phone) + "\n681-4567 127.0.0.1:" +
                       std::to_string(phones[0]->phone) + "\n682-1234 127.0.0.1:" +
                       std::to_string(phones[1]->phone) + "\n");
  std::vector<std::unique_ptr<Child>> nodes, dosboxes, terminals;
  for (int n = 1; n <= 2; ++n) {
    const uint16_t dosPort = FreePort();
    nodes.push_back(StartNode(n, *bbs[n - 1], dosPort));
    dosboxes.push_back(StartDosBox(n, dosPort));
  }
  for (int n = 1; n <= 2; ++n) {
    terminals.push_back(std::make_unique<Child>(std::vector<std::string>{
        Tool("rbcaller"), "rfc2217:127.0.0.1:" + std::to_string(phones[n - 1]->serial), "",
        "ATDT555-0" + std::to_string(n) + "00\\r", "type a line", "\\r",
        "Ringback Professional v1.0", "x", "uit back to BBS : ", "Y", "RING", "ATA\\r",
        "What is your Password ? ", "swordfish\\r", " are you sure ? ", "Y",
        "Back at the board (the door's exit code 0)", ""}));
  }
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(terminals[n - 1]->Wait(kCallGuardMs), 0)
        << terminals[n - 1]->output() << "\n" << nodes[n - 1]->output();
    EXPECT_EQ(dosboxes[n - 1]->Wait(kEndGuardMs), 0);
    EXPECT_EQ(BoardOut(n), "round 1: exit=0 carrier=1\r\ndone\r\n");
    EXPECT_TRUE(Has(Log(n), callers[n - 1].name + " Was validated on ")) << Log(n);
  }
  EXPECT_EQ(Level(kJohnRecord), 20);
  EXPECT_EQ(Level(kMaryRecord), 20);
  const std::string rbdata = Rbdata();
  EXPECT_TRUE(Has(rbdata, "316-681-4567  JOHN Q PUBLIC")) << rbdata;
  EXPECT_TRUE(Has(rbdata, "316-682-1234  MARY ANN SMITH")) << rbdata;
  for (const char* set : {"/DATA/RBDATA", "/BBS/PROUSERS"}) {
    Child check({Tool("isamtool"), "check", board_ + set});
    EXPECT_EQ(check.Wait(), 0) << set << ": " << check.output();
  }
}

}  // namespace
