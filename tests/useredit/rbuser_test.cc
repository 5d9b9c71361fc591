// RBUSER in-process: its changes to RBDATA (each checked with the engine's
// checker), the undo of a change that fails part-way, the screen flows on
// the headless screen, the start-up, and the shared set against a station
// holding the lock in another process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "isam/inspect.h"
#include "isam/shared/net.h"
#include "isam/shared/shared.h"
#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "useredit/rbuser.h"
#include "winkit/entry.h"
#include "../isam_shared/station.h"
#include "tests/support/recording_screen.h"
#include "register_fixture.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

using plat::key::Alt;
using plat::key::kEsc;

// Not in number order: sorted by phone the indices run 0, 2, 1. Tests pick entries by index, so
// anything picked from a copy has to be changed before that copy is sorted for comparison.
const std::vector<Entry> kStart = {
    {"316-555-0101", "MARY ANN SMITH"},
    {"913-555-1234", "JOHN Q PUBLIC"},
    {"620-555-7777", "ALAN ADAMS"},
};

rb::RbdataBytes Bytes(const std::string& phone, const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  return rb::EncodeRbdata(r);
}

// Each test gets its own directory with a single-user configuration and the three starting
// entries, a simulated clock and a recording screen. The set is not opened here: a test either
// calls OpenSet and works on fs_, or lets RunProgram open and close it as the real program does.
class Rbuser : public testing::Test {
 protected:
  static void SetUpTestSuite() { isam::EngineStart(); }
  void SetUp() override {
    // The previous clock and screen are kept because the new ones are members of the fixture;
    // TearDown puts the old ones back before those members are destroyed.
    oldClock_ = plat::SetClock(&clock_);
    oldScreen_ = plat::SetScreen(&screen_);
    (void)isam::ReservePageCache(200000);
    isam::SetNetKind(isam::NetKind::NetNone);
    (void)isam::NetStart(false);
    dir_ = MakeTempDir("rbuser");
    WriteRbcfg(dir_, rb::NETTYPE::NO);
    WriteRegister(dir_, kStart);
  }
  void TearDown() override {
    // The set is closed while the network layer, the page cache and the directory it uses still
    // exist.
    if (fs_ != nullptr) (void)isam::CloseFileSet(fs_);
    isam::NetStop();
    isam::ReleasePageCache();
    RemoveTree(dir_);
    plat::SetScreen(oldScreen_);
    plat::SetClock(oldClock_);
  }
  void OpenSet() { ASSERT_TRUE(Ok(isam::OpenFileSet(fs_, dir_ + "/RBDATA"))); }
  // The set as it stands, with the checker's verdict.
  std::vector<Entry> Checked() {
    // A set the test already holds open is checked through that handle and stays open; otherwise
    // one is opened just for the check. This lets the same call serve after RunProgram and in the
    // middle of a test.
    const bool wasOpen = fs_ != nullptr;
    if (!wasOpen) OpenSet();
    // An empty list means the checker found nothing. The two counts below must also agree with the
    // entries read, so a name key left behind by a replaced or deleted entry shows up as one name
    // too many.
    EXPECT_EQ(isam::CheckFileSet(fs_), std::vector<std::string>{});
    auto e = Entries(fs_);
    int32_t active = 0, names = 0;
    EXPECT_TRUE(Ok(isam::ActiveRecordCount(fs_, active)));
    EXPECT_TRUE(Ok(isam::KeyCount(fs_, rb::kNameKey, names)));
    EXPECT_EQ(active, static_cast<int32_t>(e.size()));
    EXPECT_EQ(names, static_cast<int32_t>(e.size()));
    if (!wasOpen) (void)isam::CloseFileSet(fs_);
    return e;
  }
  // The whole program in the node directory, with the keys queued.
  int RunProgram(const std::vector<uint16_t>& keys) {
    // The keys are queued before the program starts, so the list has to include the ones that
    // leave it again. Keys it does not read stay queued for the next run.
    for (uint16_t k : keys) screen_.PushKey(k);
    isam::ReleasePageCache();
    const uint64_t budget = plat::MemoryBudget();
    // Budget less available memory is what is in use, so adding freeAtStart_ leaves exactly that
    // much free. With a budget of 500000, 460000 available and 30000 wanted, the new budget is
    // 70000: 40000 in use and 30000 free. The page cache is released first so that it does not
    // count as in use.
    if (freeAtStart_ != 0) plat::SetMemoryBudget(budget - plat::MemAvail() + freeAtStart_);
    const auto cwd = std::filesystem::current_path();
    // The program runs from the node directory, where its configuration lies; the working
    // directory belongs to the whole process, so it is put back straight afterwards.
    std::filesystem::current_path(dir_);
    const int code = rbuser::RunRbuser();
    std::filesystem::current_path(cwd);
    // From here the state SetUp made is restored: full budget, single-user network and a reserved
    // cache, so that Checked can open the set. The memory limit holds for one run only.
    plat::SetMemoryBudget(budget);
    freeAtStart_ = 0;
    isam::NetStop();
    isam::ReleasePageCache();
    (void)isam::ReservePageCache(200000);
    return code;
  }

  // Waits for a lock are measured on this clock, not in real time.
  plat::SimClock clock_{plat::DateTime{2026, 12, 24, 4, 10, 0, 0, 0}};
  plat::Clock* oldClock_ = nullptr;
  plat::Screen* oldScreen_ = nullptr;
  // Its list of shown screens grows over successive runs, so a test that loops over cases clears
  // it before each one.
  RecordingScreen screen_;
  std::string dir_;
  isam::FileSet fs_ = nullptr;
  uint64_t freeAtStart_ = 0;  // RunProgram: the free memory it starts with (0: as it is)
};

// ---- the operations ----------------------------------------------------------

TEST_F(Rbuser, SaveAndDeleteKeepTheRegisterSound) {
  OpenSet();
  const auto john = Bytes("913-555-1234", "JOHN Q PUBLIC");
  const auto gone = Bytes("913-555-0000", "JOHN Q PUBLIC");
  struct Case {
    const char* what;
    // old is the entry as the editor read it and neu the one to store. An add has no old entry and
    // passes isNew as true.
    rb::RbdataBytes old, neu;
    bool isNew;
    int32_t result;
    std::vector<Entry> after;
  };
  // The last two cases fix which error wins when the edited entry is no longer stored: a new
  // number that belongs to another entry gives kNumberExists, and only a free one gives
  // kNoEqualKey. Neither may turn the edit into an add.
  const Case cases[] = {
      {"a new number is added", {}, Bytes("785-555-0000", "NEW CALLER"), true, 0,
       {{"316-555-0101", "MARY ANN SMITH"}, {"620-555-7777", "ALAN ADAMS"},
        {"785-555-0000", "NEW CALLER"}, {"913-555-1234", "JOHN Q PUBLIC"}}},
      {"adding a stored number stores nothing", {}, Bytes("913-555-1234", "SOMEONE ELSE"), true,
       rbuser::kNumberExists, kStart},
      {"an edit keeping its number is saved", john, Bytes("913-555-1234", "JOHN PUBLIC"), false, 0,
       {{"316-555-0101", "MARY ANN SMITH"}, {"620-555-7777", "ALAN ADAMS"},
        {"913-555-1234", "JOHN PUBLIC"}}},
      {"a new number replaces the entry", john, Bytes("913-555-9999", "JOHN Q PUBLIC"), false, 0,
       {{"316-555-0101", "MARY ANN SMITH"}, {"620-555-7777", "ALAN ADAMS"},
        {"913-555-9999", "JOHN Q PUBLIC"}}},
      {"another entry's number is refused", john, Bytes("316-555-0101", "JOHN Q PUBLIC"), false,
       rbuser::kNumberExists, kStart},
      // The entry being edited went meanwhile (a door, another editor).
      {"gone, and its new number another's", gone, Bytes("316-555-0101", "JOHN Q PUBLIC"), false,
       rbuser::kNumberExists, kStart},
      {"gone, and its new number free", gone, Bytes("785-555-0000", "JOHN Q PUBLIC"), false,
       isam::err::kNoEqualKey, kStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)isam::CloseFileSet(fs_);
    // The files are rewritten while the set is closed, so every case starts from the same three
    // entries whatever the one before it did.
    WriteRegister(dir_, kStart);
    OpenSet();
    EXPECT_EQ(rbuser::SaveEntry(fs_, c.old, c.neu, c.isNew), c.result);
    auto want = c.after;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Checked(), want);
  }
  // The last case above changed nothing, so three entries are stored here. The first delete leaves
  // two and the second finds no such number.
  EXPECT_EQ(rbuser::DeleteEntry(fs_, Bytes("316-555-0101", "MARY ANN SMITH")), 0);
  EXPECT_EQ(rbuser::DeleteEntry(fs_, Bytes("316-555-0101", "MARY ANN SMITH")), isam::err::kNoEqualKey);
  EXPECT_EQ(Checked().size(), 2u);
}

// A write that fails anywhere inside a change leaves the register as it
// was, the old entry kept; the sweep goes on until the change gets through.
TEST_F(Rbuser, ChangeThatFailsPartWayIsUndone) {
  const auto john = Bytes("913-555-1234", "JOHN Q PUBLIC");
  const auto moved = Bytes("913-555-9999", "JOHN Q PUBLIC");
  std::vector<Entry> before = kStart, edited = kStart, deleted = {kStart[0], kStart[2]};
  // Index 1 is the entry being moved only until the sort below, which puts it last.
  edited[1].first = "913-555-9999";
  std::sort(before.begin(), before.end());
  std::sort(edited.begin(), edited.end());
  std::sort(deleted.begin(), deleted.end());
  struct Case {
    const char* what;
    std::function<int32_t(isam::FileSet)> change;
    std::vector<Entry> after;
  };
  const Case cases[] = {
      {"a new number", [&](isam::FileSet fs) { return rbuser::SaveEntry(fs, john, moved, false); },
       edited},
      {"a delete", [&](isam::FileSet fs) { return rbuser::DeleteEntry(fs, john); }, deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int failed = 0;
    // Each pass lets one more write succeed before the failure. If a change took five writes,
    // passes 1 to 5 would fail and be compared with the old register, and pass 6 would get through
    // and end the sweep.
    for (uint64_t n = 1; n < 60; ++n) {
      SCOPED_TRACE(n);
      WriteRegister(dir_, kStart);
      OpenSet();
      // Armed only after the register is written and opened, so the count starts with the writes
      // of the change itself.
      plat::testing::FailNthWrite(n, EIO);
      const int32_t result = c.change(fs_);
      // This comes before the close and the check, whose own writes must not meet the failure.
      plat::testing::FailNthWrite(uint64_t{1} << 62, EIO);  // disarmed: never reached
      (void)isam::CloseFileSet(fs_);
      const auto now = Checked();
      if (result == 0) {
        EXPECT_EQ(now, c.after);
        break;
      }
      ++failed;
      EXPECT_EQ(now, before);
    }
    // Without at least one failed pass the undo would not have been exercised at all.
    EXPECT_GT(failed, 0);
  }
}

// ---- the screens ---------------------------------------------------------------

TEST_F(Rbuser, ScreenLegendAndSortOrders) {
  // F1 twice: name order, then number order again.
  ASSERT_EQ(RunProgram({plat::key::F(1), plat::key::F(1), kEsc}), 0);
  // A screen is kept just before each key is read: shot 0 is the opening page, shot 1 the result
  // of the first F1 and shot 2 the result of the second.
  ASSERT_GE(screen_.shown.size(), 3u);
  // Rows count from 0 here: r line ends are skipped and the text up to the next one is returned.
  auto row = [&](std::size_t shot, int r) {
    std::string text = screen_.shown[shot];
    for (int i = 0; i < r; ++i) text = text.substr(text.find('\n') + 1);
    return text.substr(0, text.find('\n'));
  };
  EXPECT_NE(row(0, 0).find("Ringback PRO User Editor"), std::string::npos);
  // After two skipped columns come 40 columns of name with its padding and the 12-character
  // number, 52 in all. The name is stored first name first but shown with the last word in front.
  EXPECT_EQ(row(0, 1).substr(2, 52), "SMITH MARY ANN                          316-555-0101");
  EXPECT_EQ(row(0, 2).substr(2, 52), "ADAMS ALAN                              620-555-7777");
  EXPECT_EQ(row(0, 24), "ALT-A-ADD  ALT-D-DELETE  ENTER-EDIT  F1-TOGGLE SORT");
  EXPECT_NE(row(1, 1).find("ADAMS ALAN"), std::string::npos);  // name order
  EXPECT_NE(row(2, 1).find("SMITH MARY ANN"), std::string::npos);  // number order again
}


// Turns text into the key codes a keyboard would give. The cast keeps a character above 7Fh from
// becoming a negative value.
std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(plat::KeyFromByte(static_cast<uint8_t>(c)));
  return keys;
}

// Lets a case mix typed text with single keys in one list.
std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Rbuser, AddEditAndDeleteThroughTheScreens) {
  const uint16_t kSave = plat::key::kCtrlEnter;
  const uint16_t kTab = plat::key::kTab;
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::vector<Entry> after;
    const char* shown;  // a text some screen showed, or ""
    const char* under;  // a text on that same screen, or ""
  };
  // The browser opens on the first row in number order, which is kStart[0], so the edit and the
  // delete below both act on that entry.
  std::vector<Entry> added = kStart, renamed = kStart, deleted = {kStart[1], kStart[2]};
  added.push_back({"785-555-4321", "BOB BROWN"});
  renamed[0].second = "MARY SMITH";
  // In the edit case End and nine Backspaces cut the 14 characters of the name to 5, the first
  // name and a blank, and the typed surname completes it. An abandoned add needs two Escs, one for
  // the entry screen and one for the browser.
  const Case cases[] = {
      {"add, typed in lower case", Join({{Alt('a')}, Typed("bob brown"), {kTab}, Typed("7855554321"), {kSave, kEsc}}),
       added, "", ""},
      // The error window goes over the entry screen, which still shows what was
      // typed; its text keeps one blank inside the frame on both sides.
      {"add a stored number", Join({{Alt('a')}, Typed("x"), {kTab}, Typed("9135551234"), {kSave, kEsc, kEsc}}),
       kStart, "\xB3 Sorry, that Phone Number Exists \xB3", "PHONENUMBER"},
      {"add an incomplete number", Join({{Alt('a')}, Typed("x"), {kTab}, Typed("785555432"), {kSave, kEsc, kEsc}}),
       kStart, winkit::kMsgRequired, "785-555-432"},
      {"add abandoned", Join({{Alt('a')}, Typed("x"), {kEsc, kEsc}}), kStart, "", ""},
      {"edit the name", Join({{plat::key::kEnter, plat::key::kEnd}, std::vector<uint16_t>(9, plat::key::kBackspace),
                              Typed("SMITH"), {kSave, kEsc}}),
       renamed, "", ""},
      {"delete answered N", {Alt('d'), 'n', kEsc}, kStart, "DELETE, Are you Sure? [Y/N]", ""},
      {"delete answered Y", {Alt('d'), 'Y', kEsc}, deleted, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRegister(dir_, kStart);
    // Otherwise a message shown in an earlier case could satisfy this one.
    screen_.shown.clear();
    ASSERT_EQ(RunProgram(c.keys), 0);
    auto want = c.after;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Checked(), want);
    if (*c.shown != 0) {
      EXPECT_TRUE(screen_.ShowedAll({c.shown, c.under}));
    }
  }
}

// Any keys, in any screen, leave a sound register whose entries all fit
// the pictures.
TEST_F(Rbuser, AnyKeysKeepTheRegisterSound) {
  using namespace plat::key;
  const uint16_t pool[] = {kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kEnter, kTab, kLeft, kRight,
                           kDel, kBackspace, kIns, kCtrlEnter, Alt('a'), Alt('d'), F(1), 'y',
                           'n', '-', 'q', ' '};
  // The fixed seed gives the same key sequence each time, so a failing run can be repeated by its
  // number.
  std::mt19937 random(5);
  // The register is not rewritten between the runs, so entries carry over from one to the next and
  // this keeps the highest count seen.
  std::size_t most = 0;
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    std::vector<uint16_t> keys;
    for (int i = 0; i < 150; ++i) {
      const uint16_t k = pool[random() % std::size(pool)];
      // Tab is followed by 0 to 11 digits, so short numbers, which must be refused, come up as
      // well as full ten-digit ones. With only the digits 0 to 2 in use, typed numbers stay alike.
      if (k == kTab) {  // to the number, mostly typed in full
        keys.push_back(k);
        for (int d = random() % 12; d > 0; --d) keys.push_back(plat::KeyFromByte('0' + random() % 3));
        continue;
      }
      // Pool values below 80h are characters and are converted as typed bytes; the others are key
      // codes already.
      keys.push_back(k < 0x80 ? plat::KeyFromByte(static_cast<uint8_t>(k)) : k);
    }
    keys.insert(keys.end(), 8, kEsc);  // out of any screen, then out of the browser
    ASSERT_EQ(RunProgram(keys), 0);
    while (screen_.KeyPressed()) screen_.ReadKey();  // the Escs left over
    const auto entries = Checked();
    most = std::max(most, entries.size());
    for (const auto& [phone, name] : entries) {
      // Ten digits and two dashes make 12 characters, so an incomplete number that slipped into
      // the register fails here.
      EXPECT_EQ(phone.size(), 12u) << phone;
      EXPECT_EQ(phone.find_first_not_of("0123456789-"), std::string::npos) << phone;
      EXPECT_FALSE(name.empty());
    }
  }
  // At least six entries must have stood in the register at once, three more than it started with.
  EXPECT_GT(most, kStart.size() + 2);  // the keys did add entries
}

TEST_F(Rbuser, EmptyRegisterStillTakesTheFirstEntry) {
  WriteRegister(dir_, {});
  // Typed in mixed case and without dashes, the entry is expected back in upper case with the
  // number as 316-555-0000.
  const auto keys = Join({{Alt('a')}, Typed("First Caller"), {plat::key::kTab}, Typed("3165550000"),
                          {plat::key::kCtrlEnter, kEsc}});
  ASSERT_EQ(RunProgram(keys), 0);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgNoRecords));
  EXPECT_EQ(Checked(), (std::vector<Entry>{{"316-555-0000", "FIRST CALLER"}}));
}

TEST_F(Rbuser, LegendColumnsAndAttributes) {
  OpenSet();
  rbuser::UserEditor editor(screen_, fs_);
  editor.PaintLegend();
  EXPECT_EQ(screen_.RowText(24), "ALT-A-ADD  ALT-D-DELETE  ENTER-EDIT  F1-TOGGLE SORT");
  const plat::Screen& s = screen_;
  // Key names and their descriptions differ in attribute. ALT-A fills columns 0 to 4 and its dash
  // is at 5, ALT-D starts at 11, and F1 fills 37 and 38 with its dash at 39. The blank rest of the
  // row has a third attribute, checked at the last column.
  EXPECT_EQ(s.At(24, 0).attr, 0xF4);
  EXPECT_EQ(s.At(24, 5).attr, 0xF0);
  EXPECT_EQ(s.At(24, 11).attr, 0xF4);
  EXPECT_EQ(s.At(24, 37).attr, 0xF4);
  EXPECT_EQ(s.At(24, 39).attr, 0xF0);
  EXPECT_EQ(s.At(24, 79), (plat::Cell{' ', 0xFC}));
}

TEST_F(Rbuser, StartUpFailures) {
  struct Case {
    const char* what;
    // Runs after a good configuration and register have been written, so each case spoils one
    // thing only.
    std::function<void()> prepare;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"no RBCFG.DAT", [&] { std::filesystem::remove(dir_ + "/RBCFG.DAT"); }, 1,
       "Unable to find RBCFG.DAT, Please run RBEDIT\n"
       "To make RBCFG.DAT here from its text: rbcfg import RBCFG.XPT\n"},
      {"a DATPATH of garbage",
       [&] {
         // The path holds the byte 1Bh followed by [2J, which a terminal would obey as clear
         // screen. The expected message names the byte as text instead of sending it out.
         rb::RBCFGREC cfg;
         cfg.DATPATH = dir_ + "/\x1B[2J";
         const auto bytes = cfg.encode();
         std::ofstream(dir_ + "/RBCFG.DAT", std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
       },
       1, "RBCFG.DAT: RB_DB_PATH (DATPATH): holds the control character 1Bh"},
      {"no RBDATA.DAT", [&] { std::filesystem::remove(dir_ + "/RBDATA.DAT"); }, 1, ""},
      {"damaged RBDATA.IX", [&] { std::filesystem::resize_file(dir_ + "/RBDATA.IX", 10); }, 1,
       "ERROR loading RBDATA.DAT   ERROR = "},
      {"memory short", [&] { freeAtStart_ = 30000; }, 0, "Not Enough Memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRbcfg(dir_, rb::NETTYPE::NO);
    WriteRegister(dir_, kStart);
    c.prepare();
    testing::internal::CaptureStdout();
    // No keys are queued, as each of these runs has to end before the browser asks for one.
    EXPECT_EQ(RunProgram({}), c.code);
    const std::string out = testing::internal::GetCapturedStdout();
    // The missing RBDATA.DAT message is put together here because it contains this test's
    // directory. The temporary string behind c_str() lives until the whole comparison is done.
    EXPECT_NE(out.find(*c.says ? c.says : ("Unable to find " + dir_ + "/RBDATA.DAT \n").c_str()),
              std::string::npos) << out;
  }
}

// Memory gone by the time the browser's window opens: the message is shown
// on the screen, not written underneath it.
TEST_F(Rbuser, NoMemoryForTheBrowserIsShownOnTheScreen) {
  void* taken = nullptr;
  std::size_t size = 0;
  screen_.onGetCursor = [&] {  // RBUSER keeps the cursor just before the browser opens
    // Only the first call takes the memory, all that is available. The assignment inside the
    // argument keeps the size, which MemFree needs along with the pointer.
    if (taken == nullptr) taken = plat::MemAlloc(size = plat::MemAvail());
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram({kEsc}), rbuser::kExitNoMemory);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The callback refers to local variables of this test while the screen lives on in the fixture,
  // so it is dropped before they go.
  screen_.onGetCursor = nullptr;
  ASSERT_NE(taken, nullptr);
  // Given back before Checked has to open the set.
  plat::MemFree(taken, size);
  EXPECT_TRUE(screen_.Showed("Not Enough Memory"));
  EXPECT_EQ(Checked(), (std::vector<Entry>{kStart[0], kStart[2], kStart[1]}));
}

// ---- a shared set: another station in another process ------------------------

class RbuserShared : public Rbuser {
 protected:
  // The peer process is station 2, so this one takes a different number.
  static constexpr uint16_t kOurStation = 9;
  void SetUp() override {
    // The base set-up leaves this process in single-user mode. The peer opens the set with its
    // journal first, and then this process restarts its network as a station and opens the same
    // set shared.
    Rbuser::SetUp();
    peer_ = StartStation(2);
    ASSERT_EQ(ErrorOf(peer_->Send("openj " + dir_ + "/RBDATA")), 0);
    isam::SetNetKind(isam::NetKind::NetStation);
    isam::SetStationNumber(kOurStation);
    ASSERT_TRUE(Ok(isam::NetStart(true)));
    ASSERT_TRUE(Ok(isam::OpenJournaledFileSet(fs_, dir_ + "/RBDATA")));
  }
  void TearDown() override {
    // Final may already have closed the set and ended the peer, so each is tested before use. The
    // shared close comes before the base TearDown, which knows only the single-user one.
    if (fs_ != nullptr) (void)isam::CloseSharedFileSet(fs_);
    if (peer_) peer_->Send("close");
    peer_.reset();
    Rbuser::TearDown();
  }
  // The register once both stations have closed it.
  std::vector<Entry> Final() {
    (void)isam::CloseSharedFileSet(fs_);
    EXPECT_EQ(ErrorOf(peer_->Send("close")), 0);
    peer_.reset();
    // Both stations are out by now, so the process goes back to single-user mode and Checked can
    // open the set in the ordinary way.
    isam::NetStop();
    (void)isam::NetStart(false);
    return Checked();
  }
  std::unique_ptr<Peer> peer_;
};

// The register after the door's and the sysop's entry went in.
std::vector<Entry> WithDoorAndSysop() {
  std::vector<Entry> want = kStart;
  // The peer is sent this name as DOOR_CALLER; the underscore stands for the blank, since blanks
  // separate the words of a command.
  want.push_back({"785-555-1111", "DOOR CALLER"});
  want.push_back({"316-555-2222", "SYSOP ADDED"});
  std::sort(want.begin(), want.end());
  return want;
}

// Unlocks the peer's set after a few waits of the clock.
class UnlockLater final : public plat::WaitSource {
 public:
  // Registering as a wait source makes the clock call Poll during its waits, so the unlock is sent
  // from inside the very call that is waiting for it and no second thread is needed.
  UnlockLater(Peer& peer, int polls) : peer_(peer), left_(polls) { plat::AddWaitSource(this); }
  ~UnlockLater() override { plat::RemoveWaitSource(this); }
  void Poll() override {
    // With polls at 3 the first two calls only count down and the third sends the unlock. The test
    // for a positive count keeps later polls from sending it again.
    if (left_ > 0 && --left_ == 0) peer_.Send("unlock");
  }
  bool Done() const { return left_ == 0; }

 private:
  Peer& peer_;
  int left_;
};

TEST_F(RbuserShared, ChangeWaitsForTheDoorsLockAndLosesNothing) {
  ASSERT_EQ(ErrorOf(peer_->Send("lock")), 0);
  ASSERT_EQ(ErrorOf(peer_->Send("append 785-555-1111 DOOR_CALLER")), 0);
  {
    // The inner block ends this object before Final destroys the peer it refers to.
    UnlockLater unlock(*peer_, 3);
    // The peer's new entry was appended under its lock, so this save has to work on the register
    // as it stands after the wait, not as it was at the open.
    EXPECT_EQ(rbuser::SaveEntry(fs_, {}, Bytes("316-555-2222", "SYSOP ADDED"), true), 0);
    EXPECT_TRUE(unlock.Done());  // it waited for the door
  }
  EXPECT_EQ(Final(), WithDoorAndSysop());
}

TEST_F(RbuserShared, LockKeptTooLongIsReportedAndNothingChanges) {
  ASSERT_EQ(ErrorOf(peer_->Send("lock")), 0);
  ASSERT_EQ(ErrorOf(peer_->Send("append 785-555-1111 DOOR_CALLER")), 0);
  const uint64_t before = clock_.ElapsedMs();
  EXPECT_EQ(rbuser::SaveEntry(fs_, {}, Bytes("316-555-2222", "SYSOP ADDED"), true),
            rbuser::kFileLocked);
  EXPECT_EQ(rbuser::DeleteEntry(fs_, Bytes("913-555-1234", "JOHN Q PUBLIC")), rbuser::kFileLocked);
  // Both refused calls must have waited at least 19 retry pauses each, 38 times kLockRetryMs
  // together, before giving up.
  EXPECT_GE(clock_.ElapsedMs() - before, 2 * 19 * uint64_t{rbuser::kLockRetryMs});
  ASSERT_EQ(ErrorOf(peer_->Send("unlock")), 0);
  // Once the door is done the same change goes through, next to the door's.
  EXPECT_EQ(rbuser::SaveEntry(fs_, {}, Bytes("316-555-2222", "SYSOP ADDED"), true), 0);
  EXPECT_EQ(Final(), WithDoorAndSysop());
}

TEST_F(RbuserShared, BrowserReportsTheDoorsLock) {
  rbuser::UserEditor editor(screen_, fs_);
  winkit::Browser& b = editor.Browser();
  // A command of the test's own: F2 makes Run return 99 with the browser still open, so the test
  // can change the lock between two stretches of browsing.
  constexpr uint16_t kStop = plat::key::F(2);
  b.AddCommand(kStop, 99);
  ASSERT_TRUE(b.Open());
  screen_.PushKey(kStop);
  ASSERT_EQ(b.Run(), 99);
  ASSERT_EQ(b.ShownRecords().size(), 3u);

  ASSERT_EQ(ErrorOf(peer_->Send("lock")), 0);
  screen_.shown.clear();
  // Enter reads the record again, which the peer's lock prevents. The first F2 is used up by the
  // message and only the second reaches the browser and ends Run.
  screen_.PushKey(plat::key::kEnter);  // the highlighted record cannot be read
  screen_.PushKey(kStop);              // closes the message
  screen_.PushKey(kStop);
  ASSERT_EQ(b.Run(), 99);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgLockedRecord));
  screen_.shown.clear();
  // The refresh makes the next Run read the whole page again, and that failure has a message of
  // its own.
  b.RequestRefresh();  // nor can the page
  screen_.PushKey(kStop);
  screen_.PushKey(kStop);
  ASSERT_EQ(b.Run(), 99);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgFileLocked));
  ASSERT_EQ(ErrorOf(peer_->Send("unlock")), 0);
  screen_.shown.clear();
  // With the lock gone the same key selects the record, which shows that the two failures left the
  // browser usable.
  screen_.PushKey(plat::key::kEnter);
  EXPECT_EQ(b.Run(), winkit::Browser::kSelect);
  EXPECT_FALSE(screen_.Showed(winkit::kMsgFileLocked));
  b.Close();
}

// A door killed inside a journaled insert: the next open replays the
// journal, shared (a network configured) or single-user.
TEST_F(Rbuser, JournalOfAStoppedDoorIsReplayedAtTheOpen) {
  for (const rb::NETTYPE network : {rb::NETTYPE::NO, rb::NETTYPE::MNET}) {
    SCOPED_TRACE(static_cast<int>(network));
    WriteRegister(dir_, kStart);
    WriteRbcfg(dir_, network);
    {
      // The door lives only in this block, so its process is finished with before the program
      // opens the set.
      auto door = StartStation(2);
      ASSERT_EQ(ErrorOf(door->Send("openj " + dir_ + "/RBDATA")), 0);
      ASSERT_EQ(ErrorOf(door->Send("lock")), 0);
      door->Send("killat 2 0");
      EXPECT_EQ(door->Send("insrec 913-555-0001 X"), "");  // killed
    }
    // Opening the set and leaving at once is enough, as the replay belongs to the open. The
    // half-done insert of 913-555-0001 must leave no trace.
    ASSERT_EQ(RunProgram({kEsc}), 0);
    auto want = kStart;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Checked(), want);
    // The .DIA file is there only after the shared run. It is removed so that the next pass cannot
    // find one left by this pass.
    EXPECT_EQ(std::filesystem::exists(dir_ + "/RBDATA.DIA"), network != rb::NETTYPE::NO);
    std::filesystem::remove(dir_ + "/RBDATA.DIA");
  }
}

TEST_F(Rbuser, ConfiguredNetworkOpensTheSetShared) {
  WriteRbcfg(dir_, rb::NETTYPE::MNET);
  ::setenv("RB_STATION", "9", 1);
  const auto keys = Join({{Alt('a')}, Typed("net caller"), {plat::key::kTab}, Typed("3165559999"),
                          {plat::key::kCtrlEnter, kEsc}});
  ASSERT_EQ(RunProgram(keys), 0);
  // The .DIA file is the visible sign that the set was opened shared.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/RBDATA.DIA"));
  EXPECT_EQ(Checked().size(), 4u);

  ::setenv("RB_STATION", "51", 1);  // no station number: said, and nothing opened
  // 51 is the first number past the range. The refusal goes to standard error, and the program
  // ends with code 1 without reading a key.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunProgram({}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rbuser: RB_STATION=51: not a station number (1 to 50)\n");
  ::unsetenv("RB_STATION");
}

}  // namespace
}  // namespace rbtest
