// The window kit on the headless screen: frames and what they save, the
// record browser over a plain file set (it knows nothing of RBDATA), the
// entry screen's pictures and messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include <string>
#include <vector>

#include "isam/engine.h"
#include "isam/inspect.h"
#include "isam/page_cache.h"
#include "isam/shared/shared.h"
#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "winkit/browser.h"
#include "winkit/entry.h"
#include "winkit/window.h"
#include "tests/isam_shared/peer.h"
#include "tests/support/recording_screen.h"
#include "tests/support/engine_status.h"

namespace {

using rbtest::Ok;

using plat::key::kDown;
using plat::key::kEnd;
using plat::key::kEsc;
using plat::key::kHome;
using plat::key::kPgDn;
using plat::key::kPgUp;
using plat::key::kUp;

constexpr uint16_t kStop = plat::key::F(2);  // a command key that ends Run
constexpr int kStopCommand = 7;

class KitTest : public testing::Test {
 protected:
  KitTest() {
    oldClock_ = plat::SetClock(&clock_);
    oldScreen_ = plat::SetScreen(&screen_);
  }
  ~KitTest() override {
    plat::SetScreen(oldScreen_);
    plat::SetClock(oldClock_);
  }
  void Keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) screen_.PushKey(k);
  }

  plat::SimClock clock_{plat::DateTime{2026, 12, 24, 4, 10, 0, 0, 0}};
  plat::Clock* oldClock_ = nullptr;
  plat::Screen* oldScreen_ = nullptr;
  rbtest::RecordingScreen screen_;
};

TEST_F(KitTest, WindowDrawsItsFrameAndPutsBackWhatWasUnder) {
  screen_.Write(4, 0, 0x07, std::string(80, 'x'));
  const std::string before = screen_.Text();
  winkit::WindowLayout layout;
  layout.top = 5;
  layout.left = 11;
  layout.bottom = 6;
  layout.right = 20;
  layout.frame = winkit::kDoubleTopFrame;
  layout.frameAttr = 0x1F;
  layout.header = " Hi ";
  layout.footer = "Lo";
  {
    winkit::Window w(screen_, layout);
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(screen_.RowText(3).substr(9), "\xD5\xCD\xCD\xCD Hi \xCD\xCD\xCD\xB8");
    EXPECT_EQ(screen_.RowText(4).substr(8, 14), "x\xB3          \xB3x");
    EXPECT_EQ(screen_.RowText(6).substr(9), "\xD4\xCD\xCD\xCD\xCDLo\xCD\xCD\xCD\xCD\xBE");
    EXPECT_EQ(screen_.At(3, 10).attr, 0x1F);
    w.Write(1, 9, 0x4E, "clipped");  // two cells fit
    EXPECT_EQ(screen_.RowText(4).substr(18, 3), "cl\xB3");
    EXPECT_EQ(screen_.At(4, 18).attr, 0x4E);
  }
  EXPECT_EQ(screen_.Text(), before);
}

TEST_F(KitTest, WindowThatCannotSaveTheAreaReportsIt) {
  const uint64_t budget = plat::MemoryBudget();
  plat::SetMemoryBudget(0);
  winkit::Window w(screen_, winkit::WindowLayout{});
  EXPECT_FALSE(w.Open());
  plat::SetMemoryBudget(budget);
  EXPECT_EQ(screen_.Text().find_first_not_of("\n"), std::string::npos);  // nothing drawn
}

// A file set of its own kind: 24-byte records holding "ITEM nnn" at 4, one
// unique key (the item number, high byte first).
class BrowserTest : public KitTest {
 protected:
  static void SetUpTestSuite() {
    isam::EngineStart();
    (void)isam::ReservePageCache(100000);  // room for the windows
    (void)isam::NetStart(false);
  }
  void SetUp() override {
    dir_ = rbtest::MakeTempDir("winkit");
    isam::KeySpecs keys{};
    keys[0] = {2, 0};
    ASSERT_TRUE(Ok(isam::CreateFileSet(fs_, dir_ + "/ITEMS", kLen, 1, keys)));
  }
  void TearDown() override {
    (void)isam::CloseFileSet(fs_);
    rbtest::RemoveTree(dir_);
  }
  void Add(int n) {
    std::vector<uint8_t> rec(kLen, 0);
    const std::string text = "ITEM " + std::to_string(n);
    std::copy(text.begin(), text.end(), rec.begin() + 4);
    isam::RecNo r = 0;
    (void)isam::InsertRecord(fs_, r, rec.data());
    ASSERT_TRUE(Ok(isam::InsertKey(fs_, 1, r, isam::WordToKey(static_cast<uint16_t>(n)))));
    recs_[n] = r;
  }
  winkit::BrowserSetup ItemsBrowser() {
    winkit::BrowserSetup b;
    b.fs = fs_;
    b.window.top = 3;
    b.window.left = 3;
    b.window.bottom = 7;  // five rows
    b.window.right = 45;
    b.window.header = "Items";
    b.buildRow = [](const uint8_t* rec) { return std::string(reinterpret_cast<const char*>(rec + 4)); };
    return b;
  }
  // The item numbers shown, top to bottom, and the highlighted one.
  std::vector<int> Shown(const winkit::Browser& b) {
    std::vector<int> out;
    for (int row = 3; row <= 7; ++row) {
      const std::string t = screen_.RowText(row - 1);
      const auto at = t.find("ITEM ");
      if (at != std::string::npos) out.push_back(std::stoi(t.substr(at + 5)));
    }
    (void)b;
    return out;
  }
  int HighlightedItem() {
    for (int row = 3; row <= 7; ++row) {
      if (screen_.At(row - 1, 3).attr == 0x70) {
        const std::string t = screen_.RowText(row - 1);
        return std::stoi(t.substr(t.find("ITEM ") + 5));
      }
    }
    return -1;
  }
  int SliderRow() {
    for (int row = 3; row <= 7; ++row) {
      if (screen_.At(row - 1, 45).ch == 0xB2) return row;
    }
    return -1;
  }

  static constexpr int32_t kLen = 24;
  std::string dir_;
  isam::FileSet fs_ = nullptr;
  std::map<int, isam::RecNo> recs_;
};

TEST_F(BrowserTest, MovesThroughTheKeyAPageAtATime) {
  for (int n = 1; n <= 12; ++n) Add(n * 10);
  winkit::Browser b(screen_, ItemsBrowser());
  b.AddCommand(kStop, kStopCommand);
  ASSERT_TRUE(b.Open());
  struct Case {
    std::vector<uint16_t> keys;
    std::vector<int> shown;
    int highlighted;
    int slider;  // screen row of B2h
  };
  const Case cases[] = {
      {{}, {10, 20, 30, 40, 50}, 10, 3},
      {{kDown, kDown}, {10, 20, 30, 40, 50}, 30, -2},
      {{kDown, kDown, kDown}, {20, 30, 40, 50, 60}, 60, -2},  // scrolled by one
      {{kPgDn}, {70, 80, 90, 100, 110}, 110, -2},
      {{kPgDn}, {80, 90, 100, 110, 120}, 120, 7},  // the last page is kept full
      {{kPgDn}, {80, 90, 100, 110, 120}, 120, 7},
      {{kUp, kPgUp}, {30, 40, 50, 60, 70}, 60, -2},
      {{kHome}, {10, 20, 30, 40, 50}, 10, 3},
      {{kUp, kPgUp}, {10, 20, 30, 40, 50}, 10, 3},
      {{kEnd}, {80, 90, 100, 110, 120}, 120, 7},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) screen_.PushKey(k);
    screen_.PushKey(kStop);
    ASSERT_EQ(b.Run(), kStopCommand);
    EXPECT_EQ(Shown(b), c.shown) << testing::PrintToString(c.keys);
    EXPECT_EQ(HighlightedItem(), c.highlighted) << testing::PrintToString(c.keys);
    if (c.slider != -2) {
      EXPECT_EQ(SliderRow(), c.slider) << testing::PrintToString(c.keys);
    }
  }
  // Every row of the bar is track or slider.
  for (int row = 3; row <= 7; ++row) {
    EXPECT_TRUE(screen_.At(row - 1, 45).ch == 0xB0 || screen_.At(row - 1, 45).ch == 0xB2);
  }
  Keys({kEsc});
  EXPECT_EQ(b.Run(), winkit::Browser::kQuit);
}

TEST_F(BrowserTest, SelectReadsTheHighlightedRecordAndNoticesItIsGone) {
  for (int n = 1; n <= 3; ++n) Add(n);
  winkit::Browser b(screen_, ItemsBrowser());
  b.AddCommand(kStop, kStopCommand);
  ASSERT_TRUE(b.Open());
  Keys({kDown, plat::key::kEnter});
  ASSERT_EQ(b.Run(), winkit::Browser::kSelect);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Selected().data() + 4)), "ITEM 2");

  // Item 2 goes behind the browser's back: Enter says so and shows the rest.
  (void)isam::RemoveKey(fs_, 1, recs_[2], isam::WordToKey(2));
  (void)isam::RemoveRecord(fs_, recs_[2]);
  Keys({plat::key::kEnter});
  screen_.PushKey(kStop);  // the key that closes the message
  screen_.PushKey(kStop);
  ASSERT_EQ(b.Run(), kStopCommand);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgRecordGone));
  EXPECT_EQ(Shown(b), (std::vector<int>{1, 3}));
}

TEST_F(BrowserTest, ReadFailureIsReportedAndEscOnItQuits) {
  for (int n = 1; n <= 3; ++n) Add(n);
  winkit::Browser b(screen_, ItemsBrowser());
  b.AddCommand(kStop, kStopCommand);
  ASSERT_TRUE(b.Open());
  Keys({kStop});
  ASSERT_EQ(b.Run(), kStopCommand);
  // The records are held in the page cache once read; forget them so that
  // the refresh has to read the data file, and let that read fail.
  isam::cache::DropData(*fs_);
  plat::testing::FailNthRead(1, EBADF, 1000);
  b.RequestRefresh();
  Keys({kEsc});  // on the message
  EXPECT_EQ(b.Run(), winkit::Browser::kQuit);
  plat::testing::FailNthRead(uint64_t{1} << 62, EBADF);  // disarmed: never reached
  EXPECT_TRUE(screen_.Showed(winkit::kMsgFatal));
  EXPECT_EQ(b.ShownRecords().size(), 3u);  // the old rows stay
}

TEST_F(BrowserTest, EmptySetSaysSoAndStillTakesCommands) {
  winkit::Browser b(screen_, ItemsBrowser());
  b.AddCommand(kStop, kStopCommand);
  ASSERT_TRUE(b.Open());
  Keys({kDown, kPgDn, kEnd, plat::key::kEnter, kStop});
  ASSERT_EQ(b.Run(), kStopCommand);
  EXPECT_FALSE(screen_.Showed(winkit::kMsgRecordGone));
  EXPECT_NE(screen_.RowText(2).find(winkit::kMsgNoRecords), std::string::npos) << screen_.Text();
  EXPECT_FALSE(screen_.Showed(winkit::kMsgFatal));
  EXPECT_EQ(b.Highlighted(), -1);
  Add(5);
  b.RequestRefresh();
  Keys({kStop});
  ASSERT_EQ(b.Run(), kStopCommand);
  EXPECT_EQ(Shown(b), (std::vector<int>{5}));
}

// ---- entry screen ---------------------------------------------------------

class EntryTest : public KitTest {
 protected:
  std::unique_ptr<winkit::EntryScreen> Form(bool fullPhone = false) {
    winkit::WindowLayout w;
    w.top = 2;
    w.left = 10;
    w.bottom = 10;
    w.right = 50;
    auto form = std::make_unique<winkit::EntryScreen>(screen_, w);
    form->AddField({"NAME", 2, 2, 2, 7, 35, std::string(35, '!'), &name_, true});
    form->AddField({"PHONE", 3, 2, 3, 14, 14, "999-999-9999", &phone_, true, fullPhone});
    return form;
  }
  void Type(std::string_view text) {
    for (char c : text) screen_.PushKey(plat::KeyFromByte(static_cast<uint8_t>(c)));
  }
  std::string name_, phone_;
};

TEST_F(EntryTest, PicturesShapeWhatIsTyped) {
  auto form = Form();
  Type("john q public");
  screen_.PushKey(plat::key::kTab);
  Type("913x5551234");  // the x is refused; the hyphens are skipped
  screen_.PushKey(plat::key::kCtrlEnter);
  ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kSaved);
  EXPECT_EQ(name_, "JOHN Q PUBLIC");
  EXPECT_EQ(phone_, "913-555-1234");
  EXPECT_TRUE(screen_.Showed(winkit::kMsgIllegalChar));
  EXPECT_EQ(screen_.Text().find("JOHN"), std::string::npos);  // the window is gone
}

// Kept up after the save (for an answer to it), the window goes at Close.
TEST_F(EntryTest, WindowStaysUpAfterASaveWhenAsked) {
  const std::string before = screen_.Text();
  auto form = Form();
  form->StayOpenAfterSave();
  Type("ann");
  screen_.PushKey(plat::key::kTab);
  Type("3165550000\n");
  ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kSaved);
  EXPECT_EQ(phone_, "316-555-0000");
  EXPECT_NE(screen_.RowText(2).find("NAME ANN"), std::string::npos) << screen_.Text();
  form->Close();
  EXPECT_EQ(screen_.Text(), before);
}

TEST_F(EntryTest, EditsInPlaceAndKeepsTheFixedCharacters) {
  name_ = "MARY SMITH";
  phone_ = "316-555-0000";
  auto form = Form();
  // Name: End, rub out SMITH, type JONES; phone: Del on the first digit
  // pulls the rest left over the hyphens' places.
  screen_.PushKey(plat::key::kEnd);
  for (int i = 0; i < 5; ++i) screen_.PushKey(plat::key::kBackspace);
  Type("jones");
  screen_.PushKey(plat::key::kDown);
  screen_.PushKey(plat::key::kDel);
  Type("\n");
  ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kSaved);
  EXPECT_EQ(name_, "MARY JONES");
  EXPECT_EQ(phone_, "165-550-000");
}

// Editing keys on the phone field (digits, fixed hyphens) from a value.
TEST_F(EntryTest, EditingKeysOnAPicturedField) {
  using namespace plat::key;
  struct Case {
    const char* what;
    const char* start;
    std::vector<uint16_t> keys;
    const char* value;
  };
  const Case cases[] = {
      {"overtype from the start", "316-555-0101", {'9', '1', '3'}, "913-555-0101"},
      {"insert shifts across the hyphens", "316-555-010", {kIns, '9'}, "931-655-5010"},
      {"Backspace at the start does nothing", "316-555-0101", {kBackspace}, "316-555-0101"},
      {"Del pulls the rest left", "316-555-0101", {kRight, kRight, kRight, kDel}, "316-550-101"},
      {"End goes past the last digit", "316-55", {kEnd, '5', '1'}, "316-555-1"},
      {"Home and Left", "316-555-0101", {kEnd, kHome, kRight, kLeft, '4'}, "416-555-0101"},
      {"typing past the end keeps the last position", "316-555-010", {kEnd, '1', '2', '3'}, "316-555-0103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    name_ = "X";
    phone_ = c.start;
    auto form = Form();
    screen_.PushKey(kTab);
    for (uint16_t k : c.keys) screen_.PushKey(k < 0x80 ? plat::KeyFromByte(static_cast<uint8_t>(k)) : k);
    screen_.PushKey(kCtrlEnter);
    ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kSaved);
    EXPECT_EQ(phone_, c.value);
  }
}

// Any typing leaves values that fit their pictures.
TEST_F(EntryTest, AnyTypingKeepsThePictures) {
  using namespace plat::key;
  const uint16_t pool[] = {kLeft, kRight, kHome, kEnd, kIns, kDel, kBackspace, kTab, kUp,
                           kDown, kEnter, 0x1E61, 0x0231, 0x0B30, 0x0C2D, 0x3920, 0x0082, 0x1C0A};
  std::mt19937 random(10);
  int saved = 0;
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    name_ = run % 2 ? "MARY ANN SMITH" : "";
    phone_ = run % 3 ? "316-555-0101" : "";
    auto form = Form();
    for (int i = 0; i < 40; ++i) screen_.PushKey(pool[random() % std::size(pool)]);
    screen_.PushKey(kCtrlEnter);
    screen_.PushKey(kEsc);  // when a field was left empty
    const auto result = form->Run();
    while (screen_.KeyPressed()) screen_.ReadKey();  // the Esc a save left
    if (result != winkit::EntryScreen::Result::kSaved) continue;
    ++saved;
    EXPECT_LE(name_.size(), 35u);
    EXPECT_EQ(name_.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name_;
    ASSERT_LE(phone_.size(), 12u);
    for (std::size_t i = 0; i < phone_.size(); ++i) {
      const char c = phone_[i];
      EXPECT_TRUE(i == 3 || i == 7 ? c == '-' : (c == ' ' || (c >= '0' && c <= '9'))) << phone_;
    }
    EXPECT_FALSE(name_.empty() || phone_.empty() || phone_.back() == ' ');
    screen_.shown.clear();
  }
  EXPECT_GT(saved, 50);
}

TEST_F(EntryTest, RequiredFieldsAndEscape) {
  auto form = Form();
  Type("smith");
  screen_.PushKey(plat::key::kCtrlEnter);  // the number is still empty
  screen_.PushKey(plat::key::kEsc);
  ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kAborted);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgRequired));
  EXPECT_EQ(name_, "");  // nothing is stored on Esc
  EXPECT_EQ(phone_, "");
}

// A full field takes no gap: the save is refused with the cursor on the
// first open position left blank, where the next digit goes.
TEST_F(EntryTest, FullFieldIsSavedOnlyWhenFilledIn) {
  struct Case {
    const char* start;
    const char* typed;
    const char* value;
  };
  const Case cases[] = {
      {"316-555-123", "4", "316-555-1234"},
      {"316-5 5-1234", "5", "316-555-1234"},
      {"", "9135551234", "913-555-1234"},  // empty: the required check first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    name_ = "X";
    phone_ = c.start;
    auto form = Form(true);
    screen_.shown.clear();
    screen_.PushKey(plat::key::kCtrlEnter);
    Type(c.typed);
    screen_.PushKey(plat::key::kCtrlEnter);
    ASSERT_EQ(form->Run(), winkit::EntryScreen::Result::kSaved);
    EXPECT_TRUE(screen_.Showed(winkit::kMsgRequired));
    EXPECT_EQ(phone_, c.value);
  }
}

TEST_F(EntryTest, NoMemoryForTheWindow) {
  const uint64_t budget = plat::MemoryBudget();
  plat::SetMemoryBudget(0);
  auto form = Form();
  screen_.PushKey(plat::key::kEsc);
  EXPECT_EQ(form->Run(), winkit::EntryScreen::Result::kNoMemory);
  plat::SetMemoryBudget(budget);
  EXPECT_TRUE(screen_.Showed(winkit::kMsgInsufficientMemory));
}

}  // namespace
