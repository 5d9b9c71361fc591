/*
 * Runs the register editor's screen: a browser over the entries, an entry form, a delete prompt
 * and error windows. Run hands control to the browser, which returns a command number, and then
 * calls the form or the prompt with one shared record buffer. Those go through SaveEntry and
 * DeleteEntry, which do their own locking, and afterwards ask the browser to reread its page. The
 * buffer tells EditEntry what to do: empty name and number mean a new entry, anything else
 * replaces the entry it holds.
 */
#include <algorithm>
#include <string>

#include "useredit/rbuser.h"
#include "winkit/entry.h"
#include "winkit/window.h"

namespace rbuser {
namespace {

// Colours.
constexpr uint8_t kBrowserFrame = 0x1B;   // light cyan on blue
constexpr uint8_t kBrowserRows = 0x1F;    // bright white on blue
constexpr uint8_t kBrowserBar = 0x70;     // black on light grey
constexpr uint8_t kLegendFill = 0xFC;
constexpr uint8_t kLegendKey = 0xF4;
constexpr uint8_t kLegendText = 0xF0;
constexpr uint8_t kEntryFrame = 0x3F;
constexpr uint8_t kEntryText = 0x30;
constexpr uint8_t kEntryPrompt = 0x3F;
constexpr uint8_t kEntryField = 0x1F;
constexpr uint8_t kMessageFrame = 0x4F;
constexpr uint8_t kConfirmText = 0x1E;

// Screen rows count from 1. The browser's interior ends at row 23 and its frame takes row 24, so
// the legend has the row below to itself.
constexpr int kLegendRow = 25;

// textCol is keyCol plus the length of key, so the two parts join up: ALT-D starts at 12, is five
// long, and its text starts at 17. Change both when a key name changes.
struct LegendItem {
  int keyCol;
  const char* key;
  int textCol;
  const char* text;
};
constexpr LegendItem kLegend[] = {
    {1, "ALT-A", 6, "-ADD"},
    {12, "ALT-D", 17, "-DELETE"},
    {26, "ENTER", 31, "-EDIT"},
    {38, "F1", 40, "-TOGGLE SORT"},
};

// The window numbers give the interior; the frame lies one cell outside, on rows 1 and 24 and
// columns 1 and 80. The two callbacks are all the browser knows of the record's layout, and
// buildKey must give the same strings that SaveEntry stores, or SetKey and Focus would look for
// the wrong place.
winkit::BrowserSetup BrowserSetupFor(isam::FileSet fs) {
  winkit::BrowserSetup b;
  b.fs = fs;
  b.keyNo = rb::kPhoneKey;
  b.window.top = 2;
  b.window.left = 2;
  b.window.bottom = 23;
  b.window.right = 79;
  b.window.frame = winkit::kDoubleFrame;
  b.window.frameAttr = kBrowserFrame;
  b.window.textAttr = kBrowserRows;
  b.window.header = " Ringback PRO User Editor ";
  b.rowAttr = kBrowserRows;
  b.barAttr = kBrowserBar;
  b.messageAttr = kMessageFrame;
  b.buildRow = [](const uint8_t* rec) { return BuildRow(rec); };
  b.buildKey = [](const uint8_t* rec, int k) { return RbKey(rec, k); };
  return b;
}

// Three interior rows, so text written on row 2 has a blank row above and below it.
winkit::WindowLayout MessageLayout(int right, uint8_t attr) {
  winkit::WindowLayout w;
  w.top = 11;
  w.left = 20;
  w.bottom = 13;
  w.right = right;
  w.frameAttr = attr;
  w.textAttr = attr;
  return w;
}

// Both fields must be empty; an entry with only a name or only a number still counts as an
// existing one.
bool Empty(const rb::RBDATAREC& r) { return r.NAME.empty() && r.PHONENUMBER.empty(); }

}  // namespace

// The command numbers come back from Browser::Run in the same int as kQuit and kSelect, so they
// must differ from both.
UserEditor::UserEditor(plat::Screen& screen, isam::FileSet fs)
    : screen_(screen), fs_(fs), browser_(screen, BrowserSetupFor(fs)) {
  browser_.AddCommand(plat::key::F(1), kToggleSort);
  browser_.AddCommand(plat::key::Alt('d'), kDelete);
  browser_.AddCommand(plat::key::Alt('a'), kAdd);
}

void UserEditor::PaintLegend() {
  winkit::FillRow(screen_, kLegendRow, kLegendFill);
  for (const LegendItem& item : kLegend) {
    winkit::WriteAt(screen_, kLegendRow, item.keyCol, kLegendKey, item.key);
    winkit::WriteAt(screen_, kLegendRow, item.textCol, kLegendText, item.text);
  }
}

bool UserEditor::Run() {
  if (!browser_.Open()) {
    ErrorWindow(kMsgNoMemory);
    return false;
  }
  rb::RbdataBytes buffer{};
  for (;;) {
    PaintLegend();
    const int command = browser_.Run();
    if (command == winkit::Browser::kQuit) break;
    switch (command) {
      case kToggleSort:
        browser_.SetKey(SortKey() == rb::kPhoneKey ? rb::kNameKey : rb::kPhoneKey);
        break;
      case kDelete: ConfirmDelete(buffer); break;
      case kAdd:
        // The buffer may still hold the entry last edited or deleted; without clearing it,
        // EditEntry would replace that entry when asked to add one.
        buffer.fill(0);
        EditEntry(buffer);
        break;
      case winkit::Browser::kSelect:
        // kSelect is returned only after ReadSelected has filled Selected(), so this is the entry
        // as just read from the file.
        std::copy(browser_.Selected().begin(), browser_.Selected().end(), buffer.begin());
        EditEntry(buffer);
        break;
      default: break;
    }
  }
  browser_.Close();
  return true;
}

// The save error window: interior columns 20 to 51, wider when the text
// needs it, so that one blank stays between the text and the frame on both
// sides ("Sorry, that Phone Number Exists" takes it to column 52).
void UserEditor::ErrorWindow(const std::string& text) {
  constexpr int kLeft = 20, kRight = 51, kTextCol = 2, kMostRight = plat::kScreenCols - 1;
  // The text starts in the window's second column, so up to 30 characters fit the normal width (20
  // + 2 - 1 + 30 = 51). Longer text moves the right edge, at most to the column before the last,
  // which the frame needs.
  const int right = std::clamp(kLeft + kTextCol - 1 + static_cast<int>(text.size()), kRight, kMostRight);
  winkit::ShowMessage(screen_, MessageLayout(right, kMessageFrame), text, kMessageFrame);
}

// Leaves the buffer holding the saved entry on success and the old one after an abort or a failed
// save.
void UserEditor::EditEntry(rb::RbdataBytes& buffer) {
  // SaveEntry finds the stored record by the old number, so the bytes must be kept before the form
  // changes anything.
  const rb::RbdataBytes old = buffer;
  rb::RBDATAREC entry = rb::DecodeRbdata(buffer.data());
  const bool isNew = Empty(entry);

  winkit::WindowLayout w;
  w.top = 2;
  w.left = 10;
  w.bottom = 10;
  w.right = 50;
  w.frame = winkit::kDoubleTopFrame;
  w.frameAttr = kEntryFrame;
  w.textAttr = kEntryText;
  w.header = " User Editor ";
  w.footer = " Press ^Enter to Save or ESC to Abort ";
  winkit::EntryScreen form(screen_, w);
  form.SetAttrs(kEntryPrompt, kEntryField, kMessageFrame);
  // The fields point into entry, which therefore has to outlive the form.
  form.AddField({"NAME", 2, 2, 2, 7, 35, std::string(rb::kMaxRbName, '!'), &entry.NAME, true});
  form.AddField({"PHONENUMBER", 3, 2, 3, 14, 14, "999-999-9999", &entry.PHONENUMBER, true, true});
  form.StayOpenAfterSave();  // an error window goes over it; it goes last
  if (form.Run() != winkit::EntryScreen::Result::kSaved) return;

  buffer = rb::EncodeRbdata(entry);
  isam::RecNo rec = 0;
  const int32_t result = SaveEntry(fs_, old, buffer, isNew, &rec);
  // Asked for before Focus, which drops the pending refresh once it has loaded its page. After a
  // failed save the refresh stands.
  browser_.RequestRefresh();
  if (result == 0) {
    // An edit removes the old record and inserts a new one, so the highlight is placed by the
    // record number SaveEntry returned and by the key of the current sort.
    browser_.Focus(RbKey(buffer.data(), SortKey()), rec);
    return;
  }
  buffer = old;
  if (result == kNumberExists) {
    ErrorWindow("Sorry, that Phone Number Exists");
  } else if (result == kFileLocked) {
    ErrorWindow(winkit::kMsgFileLocked);
  } else {
    ErrorWindow("ERROR = " + std::to_string(result));
  }
}

void UserEditor::ConfirmDelete(rb::RbdataBytes& buffer) {
  winkit::CursorKeeper cursor(screen_);
  winkit::Window w(screen_, MessageLayout(49, kMessageFrame));
  if (!w.Open()) return;
  w.Write(2, 2, kConfirmText, "DELETE, Are you Sure? [Y/N]");
  winkit::HideCursor(screen_);
  const auto answer = static_cast<char>(winkit::ReadKey(screen_) & 0xFF);
  if (answer != 'Y' && answer != 'y') return;
  // The entry is read again after the answer, since another station may have changed it during the
  // wait. ReadSelected shows its own message on failure; on an empty list it just returns false.
  if (!browser_.ReadSelected()) return;
  std::copy(browser_.Selected().begin(), browser_.Selected().end(), buffer.begin());
  const int32_t result = DeleteEntry(fs_, buffer);
  if (result != 0) {
    // The error reuses the prompt's window; without clearing the row, a shorter text would leave
    // the end of the question showing.
    w.ClearRow(2, kMessageFrame);
    w.Write(2, 2, kMessageFrame,
            result == kFileLocked ? std::string(winkit::kMsgFileLocked)
                                  : "ERROR = " + std::to_string(result));
    winkit::ReadKey(screen_);
  }
  browser_.RequestRefresh();
}

}  // namespace rbuser
